#include "kysessiontreewidget.h"

KySessionTreeWidget::KySessionTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

KySessionTreeWidget::~KySessionTreeWidget() = default;

void KySessionTreeWidget::setProject(KyProject* project)
{
    m_project = project;
}
