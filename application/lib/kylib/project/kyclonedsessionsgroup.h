#ifndef KYCLONEDSESSIONSGROUP_H
#define KYCLONEDSESSIONSGROUP_H

#include "kylib_global.h"
#include "kysessiongroup.h"

// The built-in group "Cloned sessions": the sessions made by cloning; a
// cloned session is in "All sessions" as well.
// Made by the project together with itself; never written to the project
// file, not among the user's top-level groups, not draggable, no drop
// target, no actions (it can be neither renamed nor deleted). Its object id
// is fixed: all bits set minus 2.
class KYLIB_EXPORT KyClonedSessionsGroup : public KySessionGroup
{
    Q_OBJECT
public:
    static constexpr quint64 FixedObjectID = ~quint64(0) - 2;

    explicit KyClonedSessionsGroup(KyProject* project);

    QIcon getIcon() override;
    // None.
    QList<QAction*> actions(QWidget* parent) override;

protected:
    ~KyClonedSessionsGroup() override;
};

#endif // KYCLONEDSESSIONSGROUP_H
