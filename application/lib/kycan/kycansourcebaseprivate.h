#ifndef KYCANSOURCEBASEPRIVATE_H
#define KYCANSOURCEBASEPRIVATE_H

#include "kycan_global.h"
#include "kycandbc.h"
#include "kycanfilterentry.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <atomic>

class KyCANChannel;
class KyProject;
class QAction;

// State of a KyCANSourceBase; KyCANSourcePrivate and KyCANFDSourcePrivate
// add the bus timing. The settings dialog of live playback reads and writes
// the filter mode, the ignore flag and both filter lists directly.
//
// Threads: settings and lists belong to the GUI thread; the counters are
// written by the source's worker (and its live-capture thread during live
// playback) and read by the statistics code, hence atomic. The two queues
// are the hand-over points between the worker and the other threads.
class KYCAN_EXPORT KyCANSourceBasePrivate
{
public:
    // Filter modes of live playback.
    enum FilterMode { NoFilter = 0, BlockListFilter = 1, AcceptListFilter = 2 };

    KyCANSourceBasePrivate(KyCANChannel* channel, int deviceIndex, KyProject* project);
    virtual ~KyCANSourceBasePrivate();

    KyReference<KyCANChannel> channel;
    qint64 deviceSerial = -1; // all bits set: none
    QString deviceName;
    int deviceIndex = -1;
    bool sharedMode = false;
    QString userDisplayText;
    QString userShortDisplayText;
    int driverMode = 4;       // 4 normal, 1 silent
    KyReference<KyQueue> readQueue;
    QString commentText;

    std::atomic<qint64> txCount{0};
    std::atomic<qint64> rxCount{0};
    std::atomic<qint64> errorCount{0};
    std::atomic<qint64> overrunCount{0};
    std::atomic<qint64> lastTotal{0};
    std::atomic<int> busLoad{0};
    // A read of the channel failed (its adapter went away, the driver
    // broke): said once per run of failed reads, cleared by a read that
    // succeeds and at each opening. In live playback it ends the playback
    // and the played frames are no failures of their own from then on.
    std::atomic<bool> readFailed{false};
    // Error frames and wake-up requests of the log a live playback passed
    // over because the channel cannot send them; worker thread, said and
    // reset when the playback ends (finishCapture).
    std::atomic<qint64> skippedErrorFrames{0};
    std::atomic<qint64> skippedWakeUps{0};

    // The live-playback filter model. The settings dialog edits it on the
    // GUI thread while the worker may start a live playback and compile it:
    // both sides hold filterMutex, and the worker uses only the compiled
    // copy below, so an edit applies from the next live playback.
    mutable QMutex filterMutex;
    bool ignoreTxErrors = false;
    QList<KyCANFilterEntry> acceptList;
    QList<KyCANFilterEntry> blockList;
    int filterMode = NoFilter;
    // Compiled from the model when a live playback starts; worker only.
    QSet<quint32> exactIdSet;
    QVector<KyCANFilterEntry> maskedEntries;
    int compiledFilterMode = NoFilter;
    bool compiledIgnoreTxErrors = false;

    QAction* statisticsAction = nullptr;     // Qt child of the source
    QAction* livePlaybackAction = nullptr;   // Qt child of the source
    QList<KyReference<KyCANDBC>> attachedDBCs;
    KyReference<KyQueue> markerQueue;
    qint64 backtraceStatisticsTime = -1;
    QPointer<KyProject> project;
    // The channel list changed while the worker used the channel; the
    // selection runs at the next prepare.
    bool channelSelectionPending = false;
    std::atomic<bool> driverReferenced{false}; // taken on the GUI thread, released on the worker

    // The scripts' filtered receivers (KyCANSourceBase::openReceiver): the
    // script thread opens and closes them, the worker feeds them as it
    // captures; both hold receiverMutex. receiverCount mirrors the list's
    // size so that the worker locks only while a receiver is open.
    struct Receiver
    {
        int number;
        quint32 id;
        quint32 mask;
        KyReference<KyQueue> queue; // matching frames, oldest first
    };
    QMutex receiverMutex;
    QVector<Receiver> receivers;
    std::atomic<int> receiverCount{0};
    int lastReceiverNumber = 0;
};

#endif // KYCANSOURCEBASEPRIVATE_H
