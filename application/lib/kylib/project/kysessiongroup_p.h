#ifndef KYSESSIONGROUP_P_H
#define KYSESSIONGROUP_P_H

// Private part of KySessionGroup. Not exported.

#include "kyreference.h"
#include "kysession.h"
#include "kysessiongroup.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class KyComponent;
class KyProject;

class KySessionGroupPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KySessionGroupPrivate(KyProject* project);

    // Guarded: a group held only by a drag payload may outlive its project
    // or its parent.
    QPointer<KyProject> project;
    QPointer<KySessionGroup> parentGroup;
    QString name;
    QString commentText;
    int displayIndex = -1;
    QList<KyReference<KySession>> sessions;
    QList<KyReference<KySessionGroup>> subGroups;

public slots:
    // A session the project removed leaves the group (no signal).
    void onComponentRemoved(KyComponent* component);
};

#endif // KYSESSIONGROUP_P_H
