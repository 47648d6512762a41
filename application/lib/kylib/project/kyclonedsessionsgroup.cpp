/*
 * Fixes the id and name of another built-in session group in its constructor, switches dragging
 * and dropping off, and supplies its icon and an empty action list.
 */
#include "kyclonedsessionsgroup.h"

#include <QtGui/QIcon>

KyClonedSessionsGroup::KyClonedSessionsGroup(KyProject* project) : KySessionGroup(project)
{
    setDragEnabled(false);
    setDropEnabled(false);
    setObjectID(FixedObjectID);
    setName(QStringLiteral("Cloned sessions"));
}

KyClonedSessionsGroup::~KyClonedSessionsGroup() = default;

QIcon KyClonedSessionsGroup::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/cloned-session-group.png"));
}

QList<QAction*> KyClonedSessionsGroup::actions(QWidget* parent)
{
    Q_UNUSED(parent)
    return {};
}
