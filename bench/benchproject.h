#ifndef BENCHPROJECT_H
#define BENCHPROJECT_H

// Arming a benchmark's project: prepares the session and runs the event
// loop until the project is armed or timeoutMs passed. GUI thread.

#include "kyproject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

// True when the project is armed in time.
inline bool benchArmProject(KyProject* project, int timeoutMs = 5000)
{
    if (!project->prepareSession())
        return false;
    QElapsedTimer wait;
    wait.start();
    while (project->getCurrentState() != KyProject::Armed && wait.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return project->getCurrentState() == KyProject::Armed;
}

#endif // BENCHPROJECT_H
