/*
 * A tree with its header hidden that stores the project pointer without owning it.
 */
#include "kysearchresultlistwidget.h"

KySearchResultListWidget::KySearchResultListWidget(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

KySearchResultListWidget::~KySearchResultListWidget() = default;

void KySearchResultListWidget::setProject(KyProject* project)
{
    m_project = project;
}
