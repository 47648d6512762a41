// Items of the session tree. GUI thread.
#include "kysessiontreeitem.h"

#include "kylogdatafile.h"
#include "kysession.h"
#include "kysessiongroup.h"

#include <QtGui/QBrush>
#include <QtGui/QFont>

namespace {
// The font is built on the first call and shared by each later one. A namespace-level QFont would
// instead be constructed before the application object exists.
const QFont& smallFont()
{
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(9);
        return f;
    }();
    return font;
}

// The object must not be null. An unknown property yields an invalid QVariant and counts as off.
bool propertyOn(QObject* object, const char* name)
{
    const QVariant v = object->property(name);
    return v.isValid() && v.toBool();
}
} // namespace

// A text-only item has no component, so refresh() leaves its text as set here.
KySessionTreeItem::KySessionTreeItem(const QString& text) : QTreeWidgetItem(ItemType)
{
    setText(0, text);
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

// The component must not be null, because its properties are read before refresh() checks
// anything.
KySessionTreeItem::KySessionTreeItem(KyComponent* component, KyProject* project)
    : QTreeWidgetItem(ItemType), m_component(component)
{
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (propertyOn(component, "dragEnabled"))
        f |= Qt::ItemIsDragEnabled;
    if (propertyOn(component, "dropEnabled"))
        f |= Qt::ItemIsDropEnabled;
    setFlags(f);
    for (int column = 2; column <= 4; ++column) {
        setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        setFont(column, smallFont());
    }
    refresh(project);
}

KySessionTreeItem::~KySessionTreeItem() = default;

void KySessionTreeItem::refresh(KyProject* project)
{
    KyComponent* c = m_component.data();
    if (!c)
        return;
    if (KySession* session = qobject_cast<KySession*>(c)) {
        setText(0, session->getDisplayNameText());
        setText(1, session->getTimeDateText());
        setText(2, session->getTimeLengthText(project));
        setText(3, session->getTotalSizeText());
        // Black is set explicitly so that a session drawn red while recording changes back at the
        // first refresh after it ends.
        const QBrush brush(session->isRecording() ? Qt::red : Qt::black);
        for (int column = 0; column < 4; ++column)
            setForeground(column, brush);
    } else if (KyLogDataFile* file = qobject_cast<KyLogDataFile*>(c)) {
        setText(0, file->getDisplayText());
        setText(1, file->getDataSourceText());
        setText(3, file->getLogFileSizeText());
    } else {
        setText(0, c->getObjectText());
    }
}

// Null and already listed actions are ignored, so repeated calls leave one entry, at its first
// position.
void KySessionTreeItem::addAction(QAction* action)
{
    if (action && !m_actions.contains(action))
        m_actions.append(action);
}
