/*
 * Fixes the id and name of one built-in session group in its constructor, switches dragging and
 * dropping off, and supplies its icon and an empty action list.
 */
#include "kyallsessionsgroup.h"

#include <QtGui/QIcon>

KyAllSessionsGroup::KyAllSessionsGroup(KyProject* project) : KySessionGroup(project)
{
    setDragEnabled(false);
    setDropEnabled(false);
    setObjectID(FixedObjectID);
    setName(QStringLiteral("All sessions"));
}

KyAllSessionsGroup::~KyAllSessionsGroup() = default;

QIcon KyAllSessionsGroup::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/all-session-group.png"));
}

QList<QAction*> KyAllSessionsGroup::actions(QWidget* parent)
{
    Q_UNUSED(parent)
    return {};
}
