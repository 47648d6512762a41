/*
 * Reaches into the project's private data for the record-limit timer.
 */
#include "kytestproject.h"

#include "kyprojectprivate.h"

QTimer* KyTestProject::recordLimitTimer() const
{
    return projectPrivate()->recordLimitTimer;
}

KyTestProject::~KyTestProject() = default;
