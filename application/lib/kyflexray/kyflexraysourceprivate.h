#ifndef KYFLEXRAYSOURCEPRIVATE_H
#define KYFLEXRAYSOURCEPRIVATE_H

#include "kycandbc.h"
#include "kyflexray_global.h"
#include "kyflexraychannel.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

class KyProject;

// State of a KyFlexRaySource. Settings belong to the GUI thread and are read
// by the worker only between prepare and the end of the capture. The start
// offset is written and read by the worker. The receive queue is the
// hand-over from the worker to the script method receive.
class KyFlexRaySourcePrivate
{
public:
    KyFlexRaySourcePrivate();

    // The settings a project element without their attributes falls back to.
    void resetSettings();

    KyFlexRayChannel::ClusterConfig config;
    bool spyMode = false;
    bool wakeupMode = false;
    bool coldStartMode = false;
    bool useStartupFrame = false;
    int startupSlotId = 1;
    qint64 startOffsetInUs = 0; // capture clock reading right after activation
    QString commentText;
    KyReference<KyQueue> receiveQueue;
};

#endif // KYFLEXRAYSOURCEPRIVATE_H
