#ifndef KYXCPSOURCEPRIVATE_H
#define KYXCPSOURCEPRIVATE_H

// KyXCPSourcePrivate: the state of a KyXCPSource and the receiver of its
// slots: the L1 source binding, the worker thread and its transport, the A2L
// description with the problems its parser reported, and the owner side of
// the worker (KyXCPWorkerOwner, called on the worker thread). Slots and A2L
// loading run on the GUI thread; stop() also on the L1 source's thread
// (preCloseDevice is a direct connection).

#include "kyxcp_global.h"

#include "a2lcharacteristic.h"
#include "a2lparser.h"
#include "a2lxcp.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kysource.h"
#include "kyxcpdaqitem.h"
#include "kyxcpsignalrouter.h"
#include "kyxcpsourceqmlproxy.h"
#include "kyxcpworkerowner.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtXml/QDomElement>

#include <atomic>

class KyComponent;
class KyXCPA2LExplorer;
class KyXCPSource;
class KyXCPWorkerThread;
class QAction;

class KYXCP_EXPORT KyXCPSourcePrivate : public QObject, public KyXCPWorkerOwner
{
    Q_OBJECT
public:
    // A parser message: text and line number.
    using A2lMessage = QPair<QString, int>;

    explicit KyXCPSourcePrivate(KyXCPSource* owner);
    // Stops the worker thread; connections to the project, the L1 source and
    // the parser end with this object.
    ~KyXCPSourcePrivate() override;

    // The project's sources that can carry XCP (CAN, CAN FD, TCP socket, UDP
    // socket), in project order.
    QList<KyReference<KySource>> getL1SourceCandidates() const;
    // Rebinds the source to l1 (may be null); a running worker keeps its
    // transport until the next prepare.
    void setL1Source(KySource* l1);
    // Builds the worker thread (not started) on a transport chosen by the L1
    // source's class; nothing without a valid A2L description or L1 source.
    // Caller holds workerLock, or runs before any worker can exist.
    void createWorkerThread();
    // Takes the worker thread out under the lock, then stops and deletes it;
    // a second caller meanwhile returns once the worker is gone (stopLock).
    void stopWorkerThread();
    // Ends every connection from the L1 source to this object.
    void disconnectL1Source();
    // Parses the A2L file (and the HEX image when set); the parser's
    // problems land in a2lErrors / a2lWarnings, a summary goes to the log.
    void loadA2L();
    // kyxcpsource_persistence.cpp: the file loadA2L parses (the A2L file,
    // refreshing the project's copy of it, or that copy when the file is
    // gone); false (and logged) when there is none. Then the override set
    // applied to the freshly loaded model.
    bool a2lFileToParse(QString& path);
    void applyProtocolOverrides();
    // Selects the pending selections the loaded description holds and drops
    // the rest (kyxcpsource_persistence.cpp).
    void applyPendingSelections();
    // Whether a worker thread exists (read under the worker lock).
    bool hasWorkerThread();

    // KyXCPWorkerOwner (worker thread)
    void handleWorkerData(KyXCPData* data) override;
    // To the listeners and the elements' signal sources first, then to
    // script receive() and the store queue, each queue locked once.
    void handleWorkerRecords(KyXCPData* const* records, int count) override;
    qint64 getCurrentTimeStampInUs() override;
    void logWorkerMessage(const QString& message) override;
    void abortFromWorker() override;
    A2lParser* getA2lParser() override;
    QList<KyReference<KyXCPDaqItem>> getDaqItems() override;
    bool isEtasBadDTOLength() override;
    // Says that the connection is back when it was lost.
    void sessionConnected() override;
    // Any thread: restoreAfterFailedDownload runs on the GUI thread.
    void downloadFailed(quint32 address, const QByteArray& bytes, const QByteArray& previous,
                        const QString& message) override;
    // GUI thread: previous back into the image while it still holds bytes,
    // then calibrationDownloadFailed.
    void restoreAfterFailedDownload(quint32 address, const QByteArray& bytes, const QByteArray& previous,
                                    const QString& message);

public slots:
    void stop();
    void exploreA2l();
    void showA2LErrors();
    void onL1SourceReady();
    void onL1SourceDisconnected();
    void onStateChanged(KyProject::State previous_state, KyProject::State new_state);
    void onSourceAdded(KySource* _source);
    void onComponentRemoved(KyComponent* component);
    void onL1SourceDisplayTextChanged();

public:
    KyXCPSource* const owner;
    KyReference<KySource> l1Source;
    // Owned; guarded by workerLock. Null when there is none.
    KyXCPWorkerThread* workerThread = nullptr;
    QMutex workerLock;
    // Held for a whole stopWorkerThread: the project stops this source on the
    // GUI thread while the L1 source's thread, closing its device, stops it
    // too (preCloseDevice); the device must stay open until the worker has
    // sent its closing commands.
    QMutex stopLock;
    // The signal sources of the selected elements by signal name: every
    // record the worker hands over or playback replays goes straight to its
    // element's signal sources (they register themselves).
    KyXCPSignalRouter signalRouter;
    // Every record the worker hands over, for script receive().
    KyReference<KyQueue> receiveQueue;
    // Stands for the source in scripts and QML views; made with this object.
    KyReference<KyXCPSourceQMLProxy> qmlProxy;
    // Set while the log is being regenerated: records are stored only.
    std::atomic<bool> regeneratingMetaData{false};
    // Selected measurement elements by KyXCPSelection::daqItemKey; the
    // worker copies them in key order when it is built. Filled by the
    // source's selection operations (GUI thread).
    QMap<QString, KyReference<KyXCPDaqItem>> daqItems;
    // Selected characteristics by name (copies of the A2L records).
    QMap<QString, A2lCharacteristic> characteristics;
    // "DAQItem" and "Characteristic" elements of the project file read while
    // no A2L description could be loaded: saved back unchanged, selected
    // once a description loads.
    QList<QDomElement> pendingSelections;
    QString a2lFilePath;
    QString hexFilePath;
    A2lParser parser;
    QList<A2lMessage> a2lErrors;
    QList<A2lMessage> a2lWarnings;
    // The last loadA2L read the description (and image) without a failure;
    // else what failed, as logged without "ERROR: ".
    bool a2lLoaded = false;
    QString a2lLoadError;
    bool setL1SourceCommParams = true;
    // Protocol parameters the user edited: when the flag is set they replace
    // the A2L's own after every load (kyxcpsource_persistence.cpp).
    bool overrideProtocolParameters = false;
    bool overrideCanFdEnabled = false;
    A2lXCP::CANParameters overrideCan;
    A2lXCP::CANFDParameters overrideCanFd;
    A2lXCP::XCP_ON_TCP_IP overrideTcp;
    A2lXCP::XCP_ON_UDP_IP overrideUdp;
    // Read by the worker thread after its DAQ set-up.
    std::atomic<bool> etasBadDTOLength{false};
    // When a running session's TCP connection was lost
    // (KyTimerBase::getCurrentTimeInUs), -1 while it is not: the loss is
    // logged once, and once more when a new session connects. Reset by
    // prepare.
    std::atomic<qint64> connectionLostAtInUs{-1};
    QAction* showErrorsAction;
    QAction* exploreAction;
    // The widget that last asked for the source's actions: the first window
    // above it that is no popup menu parents the A2L explorer.
    QPointer<QWidget> actionsParent;
    // The open A2L explorer (modeless, at most one; deletes itself when
    // closed, and goes with this object).
    QPointer<KyXCPA2LExplorer> explorer;

private:
    // Connects the L1 source's readiness (and for TCP its disconnection)
    // signals by name: the L1 source's library is not linked here.
    void connectL1SourceSignals(bool tcp);
};

#endif // KYXCPSOURCEPRIVATE_H
