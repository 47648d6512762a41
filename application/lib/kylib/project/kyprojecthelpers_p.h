#ifndef KYPROJECTHELPERS_P_H
#define KYPROJECTHELPERS_P_H

// Small helpers shared by the files of KyProject and KyProjectPrivate.

#include "kyproject.h"
#include "kyprojectprivate.h"
#include "kysessiongroup.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace kyproject_detail {

inline QString stateText(KyProject::State state)
{
    return QString::number(int(state));
}

// Removes the first entry holding object; true when one was found.
template <class T, class U>
bool removeFirst(QList<KyReference<T>>& list, const U* object)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).data() == object) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

template <class T, class U>
bool containsObject(const QList<KyReference<T>>& list, const U* object)
{
    for (const KyReference<T>& item : list) {
        if (item.data() == object)
            return true;
    }
    return false;
}

// Appends to out the members of list whose class is className.
template <class T, class U>
void appendMembersOfClass(const QList<KyReference<T>>& list, const QString& className, QList<U*>& out)
{
    for (const KyReference<T>& item : list) {
        if (QLatin1String(item->metaObject()->className()) == className)
            out.append(item.data());
    }
}

// Display indexes: -1 for a single member, else 0, 1, 2 ...
template <class T>
void setDisplayIndexes(const QList<T*>& members)
{
    if (members.size() == 1) {
        members.first()->setDisplayIndex(-1);
        return;
    }
    for (int i = 0; i < members.size(); ++i)
        members.at(i)->setDisplayIndex(i);
}

// A component asked for its own removal: only while the project is idle it
// leaves list (kept alive until announced) and componentRemoved is emitted.
template <class T>
void removeDeletedComponent(KyProjectPrivate& p, QList<KyReference<T>>& list, KyComponent* component)
{
    if (p.state != KyProject::Idle)
        return;
    const KyReference<KyComponent> keep(component);
    if (removeFirst(list, component))
        emit p.owner->componentRemoved(component);
}

// Ends the running record: back to Armed with the triggers re-armed when
// the project returns there after a trigger, else stopped.
inline void stopOrRearm(KyProjectPrivate& p)
{
    if (p.returnToArmedAfterTrigger) {
        p.owner->breakRecord(false);
        p.rearmTriggers();
    } else {
        p.owner->stop(false);
    }
}

// Appends list whole, then the gathering of each member's sub-groups.
inline void gatherSessionGroups(const QList<KyReference<KySessionGroup>>& list, QList<KySessionGroup*>& out)
{
    for (const KyReference<KySessionGroup>& group : list)
        out.append(group.data());
    for (const KyReference<KySessionGroup>& group : list)
        gatherSessionGroups(group->getSubGroupList(), out);
}


} // namespace kyproject_detail

#endif
