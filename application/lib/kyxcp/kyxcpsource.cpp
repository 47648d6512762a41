// KyXCPSource: texts, properties, lifecycle, calibration and script receive.
// GUI thread, except calDownload / calUploadData (any thread).
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include "kycaninterface.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"
#include "kyxcpdata.h"
#include "kyxcpworkerthread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

KyXCPSource::KyXCPSource(KyProject* project, KySource* l1Source)
    : KyGenericSQLSource(project), d(new KyXCPSourcePrivate(this))
{
    d->l1Source = KyReference<KySource>(l1Source);
    if (l1Source)
        connect(l1Source, &KySource::displayTextChanged, d, &KyXCPSourcePrivate::onL1SourceDisplayTextChanged,
                Qt::UniqueConnection);
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::Choice, QStringLiteral("l1Source"), QStringLiteral("L1 Source"), 0.0, 100.0, 1.0));
    addProperty(new P(this, P::CheckBox, QStringLiteral("setL1SourceCommParams"),
                      QStringLiteral("Set comm params from A2L"), 0.0, 100.0, 1.0));
    addProperty(new P(this, P::FileName, QStringLiteral("a2lFile"), QStringLiteral("A2L source"), 0.0, 100.0, 1.0));
    addProperty(new P(this, P::FileName, QStringLiteral("hexFile"), QStringLiteral("HEX source"), 0.0, 100.0, 1.0));
}

KyXCPSource::~KyXCPSource()
{
    stop();
    delete d;
}

// --- component --------------------------------------------------------------

const QString KyXCPSource::getObjectText()
{
    return d->l1Source ? QStringLiteral("XCP->%1").arg(d->l1Source->getDisplayText()) : QStringLiteral("XCP->Unknown");
}

QIcon KyXCPSource::getIcon()
{
    return d->l1Source ? d->l1Source->getIcon() : QIcon();
}

QList<QAction*> KyXCPSource::actions(QWidget* parent)
{
    d->actionsParent = parent;
    QList<QAction*> list{d->showErrorsAction, d->exploreAction};
    return list + KyGenericSQLSource::actions(parent);
}

QString KyXCPSource::getDisplayText() const
{
    if (!d->l1Source)
        return QStringLiteral("----");
    if (KyCANInterface* can = qobject_cast<KyCANInterface*>(d->l1Source.data()))
        return QStringLiteral("XCP ") + QString::number(can->getChannelNumber());
    return d->l1Source->getDisplayText();
}

KyReference<KySource> KyXCPSource::getParentSource() const
{
    return d->l1Source;
}

QString KyXCPSource::getScriptParameters()
{
    return QString();
}

QObject* KyXCPSource::getQMLProxy()
{
    return d->qmlProxy.data();
}

KySourceDescriptor* KyXCPSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("xcp-tp"));
}

QString KyXCPSource::getType()
{
    return QStringLiteral("xcp-tp");
}

// --- lifecycle --------------------------------------------------------------

bool KyXCPSource::prepare(KyTimerBase* timer)
{
    if (!KyGenericSQLSource::prepare(timer))
        return false;
    if (!d->l1Source)
        return false;
    d->receiveQueue->clear();
    d->connectionLostAtInUs.store(-1);
    // A worker left from an earlier run (prepare without stop) ends first.
    d->stopWorkerThread();
    {
        QMutexLocker lock(&d->workerLock);
        d->createWorkerThread();
    }
    // Direct: the L1 source closes its device on its own thread right after
    // this signal, and the worker must not use the transport any longer.
    connect(d->l1Source.data(), SIGNAL(preCloseDevice()), d, SLOT(stop()),
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    return true;
}

void KyXCPSource::stop()
{
    d->stop();
    KyGenericSQLSource::stop();
}

// --- settings ---------------------------------------------------------------

int KyXCPSource::getL1SourceIndex() const
{
    const QList<KyReference<KySource>> candidates = d->getL1SourceCandidates();
    const int index = candidates.indexOf(d->l1Source);
    return index < 0 ? 0 : index;
}

QStringList KyXCPSource::getL1SourceList() const
{
    QStringList texts;
    for (const KyReference<KySource>& source : d->getL1SourceCandidates()) {
        texts << source->getObjectText();
        connect(source.data(), &KySource::displayTextChanged, d, &KyXCPSourcePrivate::onL1SourceDisplayTextChanged,
                Qt::UniqueConnection);
    }
    return texts;
}

void KyXCPSource::setL1SourceIndex(int index)
{
    const QList<KyReference<KySource>> candidates = d->getL1SourceCandidates();
    if (index < 0 || index >= candidates.size() || candidates.at(index) == d->l1Source)
        return;
    d->setL1Source(candidates.at(index).data());
}

bool KyXCPSource::getSetL1SourceCommParams() const { return d->setL1SourceCommParams; }
void KyXCPSource::setSetL1SourceCommParams(bool on) { d->setL1SourceCommParams = on; }
bool KyXCPSource::getEtasBadDTOLength() const { return d->etasBadDTOLength.load(); }
void KyXCPSource::setEtasBadDTOLength(bool on) { d->etasBadDTOLength.store(on); }
QString KyXCPSource::getA2LFile() const { return d->a2lFilePath; }
QString KyXCPSource::getHexFile() const { return d->hexFilePath; }
bool KyXCPSource::isA2LLoaded() const { return d->a2lLoaded; }
QString KyXCPSource::getA2LLoadError() const { return d->a2lLoadError; }

void KyXCPSource::setA2LFile(const QString& path)
{
    d->a2lFilePath = path;
    d->loadA2L();
}

void KyXCPSource::setHexFile(const QString& path)
{
    d->hexFilePath = path;
    d->loadA2L();
}

// --- calibration ------------------------------------------------------------

void KyXCPSource::calDownload(quint8 addressExtension, quint32 address, quint8 size, const QByteArray& data,
                              const QByteArray& previous)
{
    QMutexLocker lock(&d->workerLock);
    if (!d->workerThread) {
        lock.unlock();
        const QString message = KyXCPWorkerThread::downloadNotConnectedMessage(address);
        logMessage(message);
        d->downloadFailed(address, data, previous, message);
        return;
    }
    // Both queued under the lock, so no other download's SET_MTA comes in
    // between; without its SET_MTA the DOWNLOAD would write at the last MTA.
    if (d->workerThread->queueSetMta(addressExtension, address)
        && d->workerThread->queueDownload(size, data, previous, address))
        return;
    lock.unlock();
    // The queue has logged the drop.
    d->downloadFailed(address, data, previous, QStringLiteral("ERROR: XCP command queue full, download dropped"));
}

void KyXCPSource::calUploadData(quint8 addressExtension, quint8 size, quint32 address)
{
    QMutexLocker lock(&d->workerLock);
    // The worker reads the bytes into the A2L image; without a worker there
    // is nothing to read from and the request is dropped.
    if (d->workerThread)
        d->workerThread->queueUpload(addressExtension, address, size);
}

bool KyXCPSource::isMasterConnected() const
{
    QMutexLocker lock(&d->workerLock);
    return d->workerThread && d->workerThread->isConnected();
}

// --- script interface -------------------------------------------------------

QVariantList KyXCPSource::receive(int timeout_in_ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const KyReference<KyData> taken =
            KyReference<KyData>::adopt(static_cast<KyData*>(d->receiveQueue->get(0)));
        if (taken) {
            auto* record = static_cast<KyXCPData*>(taken.data());
            QVariantList list{uint(record->getId()), uint(record->getFlags())};
            for (char byte : record->getData())
                list << uint(quint8(byte));
            return list;
        }
        const qint64 remaining = timeout_in_ms - timer.elapsed();
        if (remaining <= 0) {
            throwScriptError(QStringLiteral("Timed out waiting for ISO15765 frame"));
            return QVariantList();
        }
        if (scriptHasUncaughtException())
            return QVariantList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(remaining));
        // Records come from the worker thread, not through events: wait for
        // the queue briefly instead of spinning.
        if (d->receiveQueue->isEmpty())
            d->receiveQueue->waitForData(int(qMin<qint64>(remaining, 2)));
    }
}
