// KyXCPSourcePrivate: L1 source binding, worker thread lifecycle, A2L loading
// and the worker owner side. GUI thread, except the KyXCPWorkerOwner hooks
// (worker thread) and stop() (also the L1 source's thread).
#include "kyxcpsourceprivate.h"

#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lxcp.h"
#include "kycaninterface.h"
#include "kysystemutil.h"
#include "kytcpsocketinterface.h"
#include "kytimerbase.h"
#include "kyxcpa2lexplorer.h"
#include "kyxcpdata.h"
#include "kyxcpovercanfdinterface.h"
#include "kyxcpovercaninterface.h"
#include "kyxcpovertcpinterface.h"
#include "kyxcpoverudpinterface.h"
#include "kyxcpsource.h"
#include "kyxcpworkerthread.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtWidgets/QAction>

namespace {

// Classes of the sources that can carry XCP, tested by name so that this
// library does not link the CAN and Ethernet libraries.
const char* const kCanClass = "KyCANSource";
const char* const kCanFdClass = "KyCANFDSource";
const char* const kTcpClass = "KyTCPSocketSource";
const char* const kUdpClass = "KyUDPSocketSource";

bool isCandidateKind(const QObject* object)
{
    return object
        && (object->inherits(kCanClass) || object->inherits(kCanFdClass) || object->inherits(kTcpClass)
            || object->inherits(kUdpClass));
}

} // namespace

KyXCPSourcePrivate::KyXCPSourcePrivate(KyXCPSource* source)
    : owner(source), receiveQueue(new KyQueue(KyXCPSource::ReceiveQueueCapacity)),
      qmlProxy(new KyXCPSourceQMLProxy(source))
{
    showErrorsAction = new QAction(QStringLiteral("Show A2L error/warnings"), this);
    exploreAction = new QAction(QStringLiteral("Explore A2L"), this);
    connect(showErrorsAction, &QAction::triggered, this, &KyXCPSourcePrivate::showA2LErrors);
    connect(exploreAction, &QAction::triggered, this, &KyXCPSourcePrivate::exploreA2l);
    connect(&parser, &A2lParser::warning, this,
            [this](const QString& message, int line) { a2lWarnings.append(A2lMessage(message, line)); });
    connect(&parser, &A2lParser::error, this,
            [this](const QString& message, int line) { a2lErrors.append(A2lMessage(message, line)); });
    if (KyProject* project = owner->getProject()) {
        connect(project, &KyProject::stateChanged, this, &KyXCPSourcePrivate::onStateChanged);
        connect(project, &KyProject::newSourceAdded, this, &KyXCPSourcePrivate::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KyXCPSourcePrivate::onComponentRemoved);
    }
}

KyXCPSourcePrivate::~KyXCPSourcePrivate()
{
    // The explorer works on the source: it must not outlive it.
    delete explorer.data();
    stopWorkerThread();
    disconnectL1Source();
}

// --- L1 source --------------------------------------------------------------

QList<KyReference<KySource>> KyXCPSourcePrivate::getL1SourceCandidates() const
{
    QList<KyReference<KySource>> candidates;
    KyProject* project = owner->getProject();
    if (!project)
        return candidates;
    for (const KyReference<KySource>& source : project->getDataSourceList()) {
        if (isCandidateKind(source.data()))
            candidates.append(source);
    }
    return candidates;
}

void KyXCPSourcePrivate::disconnectL1Source()
{
    if (l1Source)
        disconnect(l1Source.data(), nullptr, this, nullptr);
}

void KyXCPSourcePrivate::setL1Source(KySource* l1)
{
    disconnectL1Source();
    l1Source = KyReference<KySource>(l1);
    if (l1Source)
        connect(l1Source.data(), &KySource::displayTextChanged, this,
                &KyXCPSourcePrivate::onL1SourceDisplayTextChanged, Qt::UniqueConnection);
    emit owner->parentSourceChanged(owner);
    emit owner->update(owner);
    emit owner->displayTextChanged();
}

void KyXCPSourcePrivate::connectL1SourceSignals(bool tcp)
{
    KySource* l1 = l1Source.data();
    const Qt::ConnectionType unique = Qt::UniqueConnection;
    if (l1->inherits(kTcpClass) || l1->inherits(kUdpClass)) {
        connect(l1, SIGNAL(socketConnected()), this, SLOT(onL1SourceReady()), unique);
        if (tcp)
            connect(l1, SIGNAL(socketDisconnected()), this, SLOT(onL1SourceDisconnected()), unique);
    } else {
        connect(l1, SIGNAL(ready()), this, SLOT(onL1SourceReady()), unique);
    }
}

// --- worker thread ----------------------------------------------------------

void KyXCPSourcePrivate::createWorkerThread()
{
    if (!parser.isValid()) {
        qCWarning(kyXcp) << "XCP: A2L file not valid";
        return;
    }
    if (!l1Source)
        return;
    const A2lXCP xcp = parser.getXCP();
    KySource* l1 = l1Source.data();
    KyReference<KyXCPInterface> transport;
    bool tcp = false;
    if (l1->inherits(kCanClass) || l1->inherits(kCanFdClass)) {
        KyCANInterface* can = qobject_cast<KyCANInterface*>(l1);
        if (!can) {
            qCWarning(kyXcp) << "XCP: L1 source offers no CAN interface";
            return;
        }
        const A2lXCP::CANParameters& p = xcp.getCANParameters();
        if (l1->inherits(kCanFdClass) && xcp.isCANFDEnabled()) {
            const A2lXCP::CANFDParameters& fd = xcp.getCANFDParameters();
            transport = new KyXCPOverCANFDInterface(can, p.CAN_ID_MASTER, p.CAN_ID_SLAVE, fd.MAX_DLC_REQUIRED,
                                                    fd.MAX_DLC);
        } else {
            transport = new KyXCPOverCANInterface(can, p.CAN_ID_MASTER, p.CAN_ID_SLAVE, p.MAX_DLC_REQUIRED);
        }
    } else if (l1->inherits(kTcpClass)) {
        transport = new KyXCPOverTCPInterface(l1, owner->getCurrentTimer().data());
        tcp = true;
    } else {
        transport = new KyXCPOverUDPInterface(l1, owner->getCurrentTimer().data());
    }
    connectL1SourceSignals(tcp);
    workerThread = new KyXCPWorkerThread(transport.data(), this);
}

void KyXCPSourcePrivate::stopWorkerThread()
{
    QMutexLocker stopping(&stopLock);
    KyXCPWorkerThread* worker = nullptr;
    {
        QMutexLocker lock(&workerLock);
        std::swap(worker, workerThread);
    }
    if (!worker)
        return;
    worker->stop();
    worker->wait();
    delete worker;
}

bool KyXCPSourcePrivate::hasWorkerThread()
{
    QMutexLocker lock(&workerLock);
    return workerThread != nullptr;
}

// --- slots ------------------------------------------------------------------

void KyXCPSourcePrivate::stop()
{
    stopWorkerThread();
    disconnectL1Source();
}

void KyXCPSourcePrivate::exploreA2l()
{
    if (explorer) {
        explorer->raise();
        explorer->activateWindow();
        return;
    }
    // The actions are usually asked for by a context menu, which is deleted
    // as soon as it closes: the explorer goes to the first window above it
    // that is no popup (the main window), never to the menu itself.
    QWidget* parent = actionsParent ? actionsParent->window() : nullptr;
    while (parent && parent->windowType() == Qt::Popup)
        parent = parent->parentWidget() ? parent->parentWidget()->window() : nullptr;
    if (!parent)
        parent = KySystemUtil::getApplicationTopLevelWindow();
    explorer = new KyXCPA2LExplorer(owner, parent);
    explorer->setAttribute(Qt::WA_DeleteOnClose);
    explorer->setModal(false);
    explorer->show();
}

void KyXCPSourcePrivate::showA2LErrors()
{
    const QString file = QFileInfo(a2lFilePath).fileName();
    for (const A2lMessage& m : qAsConst(a2lWarnings))
        owner->logMessage(file + QLatin1Char(':') + QString::number(m.second) + QStringLiteral(" WARNING - ")
                          + m.first);
    for (const A2lMessage& m : qAsConst(a2lErrors))
        owner->logMessage(file + QLatin1Char(':') + QString::number(m.second) + QStringLiteral(" ERROR - ")
                          + m.first);
}

void KyXCPSourcePrivate::onL1SourceReady()
{
    qCDebug(kyXcp) << "*** L1 Source ready";
    QMutexLocker lock(&workerLock);
    if (!workerThread) {
        qCInfo(kyXcp) << "Restarting XCP worker thread";
        createWorkerThread();
    }
    if (workerThread)
        workerThread->start();
}

void KyXCPSourcePrivate::onL1SourceDisconnected()
{
    qCInfo(kyXcp) << "L1 Source disconnected";
    bool lost = false;
    {
        QMutexLocker lock(&workerLock);
        // A session runs (connecting or measuring) and did not drop the
        // connection itself (it logged why); a stop has ended it before the
        // socket closes.
        qint64 notLost = -1;
        lost = workerThread && !workerThread->hasDroppedConnection()
               && connectionLostAtInUs.compare_exchange_strong(notLost, KyTimerBase::getCurrentTimeInUs());
    }
    if (lost) {
        const QString l1 = l1Source ? l1Source->getObjectText() : QString();
        owner->logMessage(QStringLiteral("WARNING: XCP connection to %1 lost (%2); the session starts again once it "
                                         "is back")
                              .arg(KyXCPWorkerThread::slaveName(&parser), l1));
    }
    stopWorkerThread();
}

void KyXCPSourcePrivate::onStateChanged(KyProject::State, KyProject::State new_state)
{
    if (!l1Source || !setL1SourceCommParams || new_state != KyProject::Preparing)
        return;
    const A2lXCP xcp = parser.getXCP();
    if (!xcp.isValid())
        return;
    KySource* l1 = l1Source.data();
    if (l1->inherits(kTcpClass)) {
        KyTCPSocketInterface* tcp = qobject_cast<KyTCPSocketInterface*>(l1);
        if (!tcp)
            return;
        const A2lXCP::XCP_ON_TCP_IP& p = xcp.getTCPParameters();
        if (!p.address.isEmpty() && p.port != 0) {
            owner->logMessage(QStringLiteral("Configuring TCP socket from A2L to ") + p.address + QLatin1Char(':')
                              + QString::number(p.port));
            tcp->setHostAndPort(p.address, p.port);
        }
        tcp->setAsynchMode();
    } else if (l1->inherits(kCanClass) || l1->inherits(kCanFdClass)) {
        KyCANInterface* can = qobject_cast<KyCANInterface*>(l1);
        if (!can)
            return;
        const A2lXCP::CANParameters& p = xcp.getCANParameters();
        can->setCANParameters(int(p.BAUDRATE), p.SAMPLE_POINT, p.SJW);
        if (l1->inherits(kCanFdClass)) {
            const A2lXCP::CANFDParameters& fd = xcp.getCANFDParameters();
            can->setCANFDParameters(int(fd.CAN_FD_DATA_TRANSFER_BAUDRATE), fd.SAMPLE_POINT, fd.SJW);
        }
    }
}

void KyXCPSourcePrivate::onSourceAdded(KySource* _source)
{
    if (isCandidateKind(_source))
        emit owner->propertyChanged(QStringLiteral("l1Source"));
}

void KyXCPSourcePrivate::onComponentRemoved(KyComponent* component)
{
    if (isCandidateKind(component))
        emit owner->propertyChanged(QStringLiteral("l1Source"));
    if (!l1Source || component != static_cast<KyComponent*>(l1Source.data()))
        return;
    disconnectL1Source();
    l1Source.reset();
    emit owner->parentSourceChanged(owner);
    emit owner->update(owner);
    emit owner->displayTextChanged();
}

void KyXCPSourcePrivate::onL1SourceDisplayTextChanged()
{
    emit owner->propertyChanged(QStringLiteral("l1Source"));
    if (l1Source && sender() == static_cast<QObject*>(l1Source.data())) {
        emit owner->update(owner);
        emit owner->displayTextChanged();
    }
}

// --- A2L --------------------------------------------------------------------

void KyXCPSourcePrivate::loadA2L()
{
    a2lErrors.clear();
    a2lWarnings.clear();
    a2lLoaded = false;
    a2lLoadError.clear();
    QString fileToParse;
    if (!a2lFileToParse(fileToParse)) {
        a2lLoadError = QStringLiteral("A2L file not found: ") + a2lFilePath;
        return;
    }
    const int result = parser.read(fileToParse);
    QStringList counts;
    if (!a2lErrors.isEmpty())
        counts << QString::number(a2lErrors.size()) + QStringLiteral(" errors");
    if (!a2lWarnings.isEmpty())
        counts << QString::number(a2lWarnings.size()) + QStringLiteral(" warnings");
    if (parser.getDuplicateSymbolCount() > 0)
        counts << QString::number(parser.getDuplicateSymbolCount()) + QStringLiteral(" duplicate symbols");
    if (!counts.isEmpty())
        owner->logMessage(QFileInfo(a2lFilePath).fileName() + QStringLiteral(": ") + counts.join(QStringLiteral(", ")));
    if (result != 0) {
        // The first error is what broke the read; the rest are in "Show A2L
        // error/warnings".
        QString why;
        if (!a2lErrors.isEmpty())
            why = QStringLiteral(" (line %1: %2)").arg(a2lErrors.first().second).arg(a2lErrors.first().first);
        a2lLoadError = QStringLiteral("failed to load A2L file: ") + a2lFilePath + why;
        owner->logMessage(QStringLiteral("ERROR: ") + a2lLoadError);
        return;
    }
    if (!hexFilePath.isEmpty()) {
        parser.setHEXFile(hexFilePath);
        const int errorsBefore = a2lErrors.size();
        if (parser.readHEXFile() != 0) {
            QString why;
            if (a2lErrors.size() > errorsBefore)
                why = QStringLiteral(" (line %1: %2)").arg(a2lErrors.last().second).arg(a2lErrors.last().first);
            a2lLoadError = QStringLiteral("failed to load HEX file: ") + hexFilePath + why;
            owner->logMessage(QStringLiteral("ERROR: ") + a2lLoadError);
            return;
        }
    }
    applyProtocolOverrides();
    a2lLoaded = true;
    if (!pendingSelections.isEmpty())
        applyPendingSelections();
}

// --- worker owner (worker thread) -------------------------------------------

void KyXCPSourcePrivate::handleWorkerData(KyXCPData* data)
{
    handleWorkerRecords(&data, 1);
}

void KyXCPSourcePrivate::handleWorkerRecords(KyXCPData* const* records, int count)
{
    // This call owns the records' first references from here on.
    for (int i = 0; i < count; ++i)
        records[i]->sink();
    // Listeners first: storing waits while the store queue is full, and a
    // view must not fall behind the log's writing.
    if (!regeneratingMetaData.load()) {
        for (int i = 0; i < count; ++i) {
            const KyReference<KyData> record(records[i]);
            owner->dispatchIncomingData(record);
            signalRouter.route(record);
        }
    }
    // Base pointers for the queues, a stack chunk at a time.
    constexpr int Chunk = 64;
    KyData* data[Chunk];
    KyRefCountingObjBase* objects[Chunk];
    for (int done = 0; done < count;) {
        const int n = qMin(Chunk, count - done);
        for (int i = 0; i < n; ++i) {
            data[i] = records[done + i];
            objects[i] = records[done + i];
        }
        if (!regeneratingMetaData.load()) {
            // A full receive queue drops records from it only.
            receiveQueue->putAll(objects, n, 0);
        }
        owner->queueIncomingData(data, n);
        done += n;
    }
    for (int i = 0; i < count; ++i)
        records[i]->unref();
}

qint64 KyXCPSourcePrivate::getCurrentTimeStampInUs()
{
    return owner->getCurrentTimeStampInUs();
}

void KyXCPSourcePrivate::logWorkerMessage(const QString& message)
{
    owner->logMessage(message);
}

void KyXCPSourcePrivate::abortFromWorker()
{
    emit owner->abort();
}

A2lParser* KyXCPSourcePrivate::getA2lParser()
{
    return &parser;
}

QList<KyReference<KyXCPDaqItem>> KyXCPSourcePrivate::getDaqItems()
{
    return daqItems.values();
}

bool KyXCPSourcePrivate::isEtasBadDTOLength()
{
    return etasBadDTOLength.load();
}

void KyXCPSourcePrivate::sessionConnected()
{
    const qint64 lostAt = connectionLostAtInUs.exchange(-1);
    if (lostAt < 0)
        return;
    const double seconds = double(KyTimerBase::getCurrentTimeInUs() - lostAt) / 1e6;
    owner->logMessage(QStringLiteral("XCP connection to %1 back after %2 s")
                          .arg(KyXCPWorkerThread::slaveName(&parser), QString::number(seconds, 'f', 1)));
}

void KyXCPSourcePrivate::downloadFailed(quint32 address, const QByteArray& bytes, const QByteArray& previous,
                                        const QString& message)
{
    // The image belongs to the GUI thread; dropped when this object goes.
    QMetaObject::invokeMethod(
        this,
        [this, address, bytes, previous, message] { restoreAfterFailedDownload(address, bytes, previous, message); },
        Qt::QueuedConnection);
}

void KyXCPSourcePrivate::restoreAfterFailedDownload(quint32 address, const QByteArray& bytes,
                                                    const QByteArray& previous, const QString& message)
{
    // The image shows what the ECU holds again; a later edit of the same
    // bytes (the image no longer holds these) is left alone.
    const QSharedPointer<A2lModule> module = parser.getDefaultModule();
    const QSharedPointer<A2lMemSegment> segment =
        module ? qAsConst(*module).findMemSegment(address) : QSharedPointer<A2lMemSegment>();
    const int size = bytes.size();
    if (segment && size > 0 && size <= 0xFFFF && previous.size() == size
        && segment->containsRange(address, unsigned(size))) {
        QByteArray now(size, '\0');
        segment->readDataByAddress(address, quint16(size), reinterpret_cast<unsigned char*>(now.data()));
        if (now == bytes)
            segment->writeDataToAddress(address, quint16(size),
                                        reinterpret_cast<const unsigned char*>(previous.constData()));
    }
    emit owner->calibrationDownloadFailed(address, size, message);
}
