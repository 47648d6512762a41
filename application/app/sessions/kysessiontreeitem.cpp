// Items of the session tree. GUI thread.
#include "kysessiontreeitem.h"

#include "kylogdatafile.h"
#include "kysession.h"
#include "kysessiongroup.h"

#include <QtGui/QBrush>
#include <QtGui/QFont>

namespace {
// Fills one row of the session tree from the component it shows and keeps it current. The
// constructor and refresh both take their column texts from textsOf, so a new row and a refreshed
// one read alike. Alignment and the small font are answered on demand by data, whereas the
// recording colour is stored in the item, where refresh later finds it to tell whether the row was
// ever coloured.
const QFont& smallFont()
{
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(9);
        return f;
    }();
    return font;
}

bool propertyOn(QObject* object, const char* name)
{
    // A property the component does not have gives an invalid QVariant, which counts as off, so a
    // component must opt in to dragging and to dropping.
    const QVariant v = object->property(name);
    return v.isValid() && v.toBool();
}
} // namespace

KySessionTreeItem::KySessionTreeItem(const QString& text) : QTreeWidgetItem(ItemType)
{
    setText(0, text);
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

KySessionTreeItem::KySessionTreeItem(KyComponent* component, KyProject* project)
    : QTreeWidgetItem(textsOf(component, project), ItemType), m_component(component)
{
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (propertyOn(component, "dragEnabled"))
        f |= Qt::ItemIsDragEnabled;
    if (propertyOn(component, "dropEnabled"))
        f |= Qt::ItemIsDropEnabled;
    setFlags(f);
    if (KySession* session = qobject_cast<KySession*>(component)) {
        if (session->isRecording())
            setForegroundOfSession(true);
    }
}

KySessionTreeItem::~KySessionTreeItem() = default;

// The length of the list is the number of columns the component fills: four for a session or a log
// data file, one for anything else, such as a group.
QStringList KySessionTreeItem::textsOf(KyComponent* c, KyProject* project)
{
    if (KySession* session = qobject_cast<KySession*>(c))
        return {session->getDisplayNameText(), session->getTimeDateText(), session->getTimeLengthText(project),
                session->getTotalSizeText()};
    if (KyLogDataFile* file = qobject_cast<KyLogDataFile*>(c))
        return {file->getDisplayText(), file->getDataSourceText(), QString(), file->getLogFileSizeText()};
    return {c->getObjectText()};
}

void KySessionTreeItem::setForegroundOfSession(bool recording)
{
    const QBrush brush(recording ? Qt::red : Qt::black);
    for (int column = 0; column < 4; ++column)
        setForeground(column, brush);
}

void KySessionTreeItem::refresh(KyProject* project)
{
    // The root has no component and keeps the text it was built with.
    KyComponent* c = m_component.data();
    if (!c)
        return;
    // Only the columns textsOf returns are rewritten, so for a group columns 1 to 3 stay
    // untouched.
    const QStringList texts = textsOf(c, project);
    for (int column = 0; column < texts.size(); ++column)
        setText(column, texts.at(column));
    if (KySession* session = qobject_cast<KySession*>(c)) {
        // Black is the default; set only once the session has recorded.
        if (session->isRecording() || data(0, Qt::ForegroundRole).isValid())
            setForegroundOfSession(session->isRecording());
    }
}

QVariant KySessionTreeItem::data(int column, int role) const
{
    // Columns 2 to 4 of component items: right-aligned in a small font,
    // answered here instead of stored in each of thousands of items.
    if (column >= 2 && m_component) {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::FontRole)
            return smallFont();
    }
    return QTreeWidgetItem::data(column, role);
}

void KySessionTreeItem::addAction(QAction* action)
{
    if (action && !m_actions.contains(action))
        m_actions.append(action);
}
