/*
 * A tree with its header hidden that remembers the project it was given.
 */
#include "kyprojecttreewidget.h"

KyProjectTreeWidget::KyProjectTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

KyProjectTreeWidget::~KyProjectTreeWidget() = default;

void KyProjectTreeWidget::setProject(KyProject* project)
{
    m_project = project;
}
