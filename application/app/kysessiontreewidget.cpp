/*
 * Hides the tree's header and keeps a borrowed pointer to the shown project, which the caller must
 * replace with null before that project goes away.
 */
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

void KySessionTreeWidget::updateSession(KySession* session)
{
    Q_UNUSED(session)
}

void KySessionTreeWidget::selectItem(KyObject* object)
{
    Q_UNUSED(object)
}
