#include "kysessionaction.h"

#include <QtWidgets/QAction>

KySessionAction::KySessionAction() = default;

KySessionAction::~KySessionAction() = default;

QAction* KySessionAction::getAction()
{
    if (!m_action)
        m_action = new QAction(getObjectText(), this);
    return m_action;
}
