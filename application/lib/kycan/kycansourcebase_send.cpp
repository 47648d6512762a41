// Send and receive of KyCANSourceBase: the CAN interface of other
// components, sendSAEData of the databases and the invokables that scripts
// call (script thread; feedReceivers on the worker).
#include "kycansourcebase.h"

#include "kycanchannel.h"
#include "kycansourcebaseprivate.h"
#include "kysaedata.h"
#include "kyiso9141channel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

#include <cstring>

// --- CAN interface ----------------------------------------------------------

int KyCANSourceBase::getChannelNumber()
{
    return d->deviceIndex;
}

unsigned KyCANSourceBase::canGetCapabilites()
{
    return d->channel ? d->channel->getCapabilities() : 0;
}

KyCANFlags::ReadResult KyCANSourceBase::canRead(quint32& id, QByteArray& data, quint32& flags, qint64& timeInUs,
                                            int timeoutInMs)
{
    if (!d->channel)
        return ReadError;
    // The queue holds frames of this source's record type only.
    const KyReference<KyData> frame = KyReference<KyData>::adopt(static_cast<KyData*>(d->readQueue->get(timeoutInMs)));
    FrameView view;
    if (!frame || !viewFrame(frame.data(), view))
        return ReadTimeout;
    id = view.id;
    data = QByteArray(reinterpret_cast<const char*>(view.bytes), int(view.length));
    flags = view.flags;
    timeInUs = frame->getTimeStampInUs();
    return ReadOk;
}

KyCANFlags::SendResult KyCANSourceBase::canSend(quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs)
{
    if (!d->channel)
        return SendNotOnBus;
    return d->channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags,
                             timeoutInMs);
}

bool KyCANSourceBase::sendSAEData(KySAEData* frame)
{
    if (!d->channel || !frame)
        return false;
    const QByteArray bytes = frame->toByteArray().left(int(maxFrameLength()));
    return d->channel->write(frame->getId(), reinterpret_cast<const quint8*>(bytes.constData()),
                             quint32(bytes.size()), frame->getFlags(), 0) == SendOk;
}

// --- Scripts ----------------------------------------------------------------

namespace {

// Milliseconds left of timeout on timer; never negative.
int remainingMs(const QElapsedTimer& timer, int timeout)
{
    return int(qMax<qint64>(0, timeout - timer.elapsed()));
}

} // namespace

bool KyCANSourceBase::acceptsScriptLength(int, QString&) const
{
    return true;
}

void KyCANSourceBase::scriptSendFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms)
{
    const QString name = QLatin1String(m_kind.name);
    KyCANChannel* channel = d->channel.data();
    if (!channel) {
        throwScriptError(QStringLiteral("No %1 channel").arg(name));
        return;
    }
    QString lengthError;
    if (!acceptsScriptLength(data.size(), lengthError)) {
        throwScriptError(lengthError);
        return;
    }
    quint8 bytes[64];
    std::memset(bytes, 0, sizeof(bytes));
    const int length = qMin(data.size(), int(qMin<uint>(maxFrameLength(), sizeof(bytes))));
    for (int i = 0; i < length; ++i)
        bytes[i] = quint8(data.at(i) & 0xFF);
    QElapsedTimer timer;
    timer.start();
    int result;
    for (;;) {
        result = channel->write(id, bytes, quint32(length), quint32(flags), 0);
        if (result != SendQueueFull || timer.elapsed() >= timeout_in_ms)
            break;
        if (scriptHasUncaughtException())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
    }
    if (result != SendOk)
        throwScriptError(QStringLiteral("Send %1 frame failed: ").arg(name) + channel->getLastErrorString());
}

QVariantList KyCANSourceBase::receive(int timeout_in_ms)
{
    if (!d->channel) {
        throwScriptError(QStringLiteral("No %1 channel").arg(QLatin1String(m_kind.name)));
        return QVariantList();
    }
    return takeScriptFrame(d->readQueue.data(), timeout_in_ms);
}

int KyCANSourceBase::openReceiver(uint id, uint mask)
{
    KyCANSourceBasePrivate::Receiver receiver;
    receiver.id = id & mask;
    receiver.mask = mask;
    receiver.queue = KyReference<KyQueue>(new KyQueue(QueueCapacity));
    QMutexLocker lock(&d->receiverMutex);
    receiver.number = ++d->lastReceiverNumber;
    d->receivers.append(receiver);
    d->receiverCount = d->receivers.size();
    return receiver.number;
}

QVariantList KyCANSourceBase::receiveFrom(int receiver, int timeout_in_ms)
{
    const QString name = QLatin1String(m_kind.name);
    if (!d->channel) {
        throwScriptError(QStringLiteral("No %1 channel").arg(name));
        return QVariantList();
    }
    KyReference<KyQueue> queue;
    {
        QMutexLocker lock(&d->receiverMutex);
        for (const KyCANSourceBasePrivate::Receiver& r : qAsConst(d->receivers)) {
            if (r.number == receiver)
                queue = r.queue;
        }
    }
    if (!queue) {
        throwScriptError(QStringLiteral("No %1 receiver %2").arg(name).arg(receiver));
        return QVariantList();
    }
    return takeScriptFrame(queue.data(), timeout_in_ms);
}

void KyCANSourceBase::closeReceiver(int receiver)
{
    QMutexLocker lock(&d->receiverMutex);
    for (int i = 0; i < d->receivers.size(); ++i) {
        if (d->receivers.at(i).number == receiver) {
            d->receivers.remove(i);
            break;
        }
    }
    d->receiverCount = d->receivers.size();
}

void KyCANSourceBase::feedReceivers(quint32 id, KyData* frame)
{
    if (d->receiverCount.load() == 0)
        return;
    QMutexLocker lock(&d->receiverMutex);
    for (const KyCANSourceBasePrivate::Receiver& r : qAsConst(d->receivers)) {
        if (((id ^ r.id) & r.mask) == 0)
            r.queue->put(frame, 0);
    }
}

QVariantList KyCANSourceBase::takeScriptFrame(KyQueue* queue, int timeout_in_ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const KyReference<KyData> frame = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(0)));
        FrameView view;
        if (frame && viewFrame(frame.data(), view)) {
            QVariantList list{view.id, view.flags};
            for (uint i = 0; i < view.length; ++i)
                list << uint(view.bytes[i]);
            return list;
        }
        if (timer.elapsed() >= timeout_in_ms) {
            throwScriptError(QStringLiteral("Timed out waiting for %1 frame").arg(QLatin1String(m_kind.name)));
            return QVariantList();
        }
        if (scriptHasUncaughtException())
            return QVariantList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
        // A frame arriving meanwhile ends the wait at once.
        queue->waitForData(qMin(remainingMs(timer, timeout_in_ms), 5));
    }
}

bool KyCANSourceBase::isVirtual() const
{
    return d->channel && (d->channel->getCapabilities() & KyCANChannel::CapVirtual);
}

// --- K-line -----------------------------------------------------------------

KyISO9141Channel* KyCANSourceBase::kLineChannel()
{
    if (!d->channel) {
        throwScriptError(QStringLiteral("No %1 channel").arg(QLatin1String(m_kind.name)));
        return nullptr;
    }
    KyISO9141Channel* kLine = d->channel->getISO9141Channel();
    if (!kLine)
        throwScriptError(QStringLiteral("ISO9141 not supported on this source"));
    return kLine;
}

void KyCANSourceBase::openISO9141(uint bps, uint flags)
{
    KyISO9141Channel* kLine = kLineChannel();
    if (kLine && !kLine->open(bps, flags))
        throwScriptError(QStringLiteral("ISO9141: ") + kLine->getLastErrorString());
}

void KyCANSourceBase::closeISO9141()
{
    KyISO9141Channel* kLine = kLineChannel();
    if (kLine && !kLine->close())
        throwScriptError(QStringLiteral("ISO9141: ") + kLine->getLastErrorString());
}

void KyCANSourceBase::sendISO9141(QList<int> data, int timeout_in_ms)
{
    KyISO9141Channel* kLine = kLineChannel();
    if (!kLine)
        return;
    QByteArray bytes;
    bytes.reserve(data.size());
    for (int value : qAsConst(data))
        bytes.append(char(value & 0xFF));
    QElapsedTimer timer;
    timer.start();
    int result;
    for (;;) {
        result = kLine->write(bytes, 0);
        if (result != -2 || timer.elapsed() >= timeout_in_ms)
            break;
        if (scriptHasUncaughtException())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
    }
    if (result != 0)
        throwScriptError(QStringLiteral("Send ISO9141 data failed: ") + kLine->getLastErrorString());
}

QVariantList KyCANSourceBase::readISO9141(int timeout_in_ms)
{
    KyISO9141Channel* kLine = kLineChannel();
    if (!kLine)
        return QVariantList();
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    qint64 time = 0;
    int result;
    for (;;) {
        result = kLine->read(bytes, time, 0);
        const bool timeLeft = timer.elapsed() < timeout_in_ms;
        if (!bytes.isEmpty() || (!timeLeft && result != -1))
            break;
        if (!timeLeft) {
            throwScriptError(QStringLiteral("Timed out waiting for ISO9141 data"));
            return QVariantList();
        }
        if (result == -1)
            continue;
        if (scriptHasUncaughtException())
            return QVariantList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
    }
    if (result != 0) {
        throwScriptError(QStringLiteral("ISO9141: ") + kLine->getLastErrorString());
        return QVariantList();
    }
    QVariantList list;
    for (char c : qAsConst(bytes))
        list << uint(quint8(c));
    return list;
}

void KyCANSourceBase::restartJ2534Filters()
{
    if (KyISO9141Channel* kLine = kLineChannel())
        kLine->restartFilters();
}
