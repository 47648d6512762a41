#ifndef KYLINSOURCEPRIVATE_H
#define KYLINSOURCEPRIVATE_H

#include "kycandbc.h"
#include "kylin_global.h"
#include "kylinchannel.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <atomic>

class KyProject;

// State of a KyLINSource. Settings belong to the GUI thread. The counts are
// written by the packet worker, read by the statistics code and reset by
// stop on the GUI thread, hence atomic. The receive queue is the hand-over
// from the worker to the script method receive. The driver reference is
// taken on the GUI thread (prepare) and released on the worker.
class KYLIN_EXPORT KyLINSourcePrivate
{
public:
    KyLINSourcePrivate();
    ~KyLINSourcePrivate();

    // Gives back the driver reference prepare took from channel's driver,
    // as a queued call in the driver's thread. Any thread; once per
    // reference.
    void unrefDriver(KyLINChannel* channel);

    bool master = false;
    int bitRate = 14400; // bit/s; 0 automatic
    KyReference<KyQueue> receiveQueue;
    QString userDisplayText;
    QString userShortDisplayText;
    std::atomic<bool> driverReferenced{false};
    std::atomic<qint64> txCount{0};
    std::atomic<qint64> rxCount{0};
    std::atomic<qint64> errorCount{0};
    std::atomic<qint64> overrunCount{0};
    // The channel list changed while the worker used the channel; the
    // binding follows once the source is idle.
    bool channelUpdatePending = false;
};

#endif // KYLINSOURCEPRIVATE_H
