// A tree column that takes the remaining width. GUI thread.
#include "kytreewidgetcolumnstretcher.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>

// The header is both parent and watched object; the casts of parent() to QHeaderView rely on that.
KyTreeWidgetColumnStretcher::KyTreeWidgetColumnStretcher(QTreeView* view, int column)
    : QObject(view->header()), m_column(column)
{
    view->header()->installEventFilter(this);
    applyHiddenLayout();
}

KyTreeWidgetColumnStretcher::~KyTreeWidgetColumnStretcher() = default;

void KyTreeWidgetColumnStretcher::applyHiddenLayout()
{
    QHeaderView* header = static_cast<QHeaderView*>(parent());
    for (int i = 0; i < header->count(); ++i)
        header->setSectionResizeMode(i, i == m_column ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
}

// Returns false throughout, so the header still handles its events itself.
bool KyTreeWidgetColumnStretcher::eventFilter(QObject* object, QEvent* event)
{
    if (object != parent())
        return false;
    QHeaderView* header = static_cast<QHeaderView*>(object);
    switch (event->type()) {
    case QEvent::Show:
        for (int i = 0; i < header->count(); ++i)
            header->setSectionResizeMode(i, QHeaderView::Interactive);
        break;
    case QEvent::Hide:
        applyHiddenLayout();
        break;
    case QEvent::Resize:
        // In the hidden layout the column is in Stretch mode and Qt sizes it, so only the
        // Interactive mode is adjusted here.
        if (m_column < header->count() && header->sectionResizeMode(m_column) == QHeaderView::Interactive) {
            const QResizeEvent* resize = static_cast<QResizeEvent*>(event);
            // When the header shrinks from 500 to 460 the change is -40: a column of 200 becomes
            // 160, while one of 50 would become 10 and is held at 32.
            const int change = resize->size().width() - resize->oldSize().width();
            header->resizeSection(m_column, qMax(32, header->sectionSize(m_column) + change));
        }
        break;
    default:
        break;
    }
    return false;
}
