#ifndef KYALLSESSIONSGROUP_H
#define KYALLSESSIONSGROUP_H

#include "kylib_global.h"
#include "kysessiongroup.h"

// The built-in group "All sessions": every session of the project, in the
// order in which the project file lists them.
// Made by the project together with itself; never written to the project
// file, not among the user's top-level groups, not draggable, no drop
// target, no actions (it can be neither renamed nor deleted). Its object id
// is fixed: all bits set minus 1.
class KYLIB_EXPORT KyAllSessionsGroup : public KySessionGroup
{
    Q_OBJECT
public:
    static constexpr quint64 FixedObjectID = ~quint64(0) - 1;

    explicit KyAllSessionsGroup(KyProject* project);

    QIcon getIcon() override;
    // None.
    QList<QAction*> actions(QWidget* parent) override;

protected:
    ~KyAllSessionsGroup() override;
};

#endif // KYALLSESSIONSGROUP_H
