/*
 * Scrolls the trace table and lays a quick search line over its viewport. Typed text goes straight
 * to the table's setQuickFilter; the action finds the next match and Escape ends the search.
 */
#include "kyfixedscrollarea.h"

#include "kyfixedwidget.h"
#include "kyquicksearchlineedit.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QScrollBar>

KyFixedScrollArea::KyFixedScrollArea(KyFixedWidget* widget)
    : m_widget(widget)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setWidgetResizable(true);
    setWidget(widget);

    QAction* separator = new QAction(widget);
    separator->setSeparator(true);
    widget->addAction(separator);
    QAction* quickSearch = new QAction(tr("Quick search"), widget);
    connect(quickSearch, &QAction::triggered, this, &KyFixedScrollArea::onQuickSearchAction);
    KyFixedWidget::bindCommand("FixedTrace.QuickSearch", quickSearch);
    widget->addAction(quickSearch);
    // A click on the trace gives the focus to this area, the trace's
    // parent: the shortcut must apply within the whole area.
    addAction(quickSearch);
}

void KyFixedScrollArea::onQuickSearchAction()
{
    if (!m_quickSearch) {
        // A child of the viewport, not of the table, so it stays in place while the table scrolls.
        m_quickSearch = new KyQuickSearchLineEdit(viewport());
        connect(m_quickSearch.data(), &QLineEdit::textChanged, m_widget,
                qOverload<QString>(&KyFixedWidget::setQuickFilter));
    }
    placeQuickSearch();
    m_quickSearch->show();
    m_quickSearch->setFocus();
    m_widget->setQuickFilter(m_quickSearch->text(), true);
}

void KyFixedScrollArea::placeQuickSearch()
{
    if (!m_quickSearch)
        return;
    const QSize size = m_quickSearch->sizeHint();
    // A viewport 400 high and a hint 24 high put the line at y = 376.
    m_quickSearch->setGeometry(0, viewport()->height() - size.height(), size.width(), size.height());
}

void KyFixedScrollArea::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_quickSearch) {
        m_quickSearch->hide();
        // Clearing emits textChanged with an empty text, which also removes the match's selection
        // in the table.
        m_quickSearch->clear();
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void KyFixedScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The line hangs on the viewport's height, so it is placed again after each resize.
    placeQuickSearch();
}
