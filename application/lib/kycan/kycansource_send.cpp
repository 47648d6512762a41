// Send and receive of KyCANSource: the CAN interface of other components,
// sendSAEData of the databases and the invokables that scripts call.
#include "kycansource.h"

#include "kycanchannel.h"
#include "kycanframedata.h"
#include "kycansourceprivate.h"
#include "kyiso9141channel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

#include <cstring>

QScriptValue KyCANSource::registerToScriptEngine(QScriptEngine* engine)
{
    // Script arrays reach the send methods as QList<int>.
    if (engine)
        qScriptRegisterSequenceMetaType<QList<int>>(engine);
    return KyGenericPacketDataSource::registerToScriptEngine(engine);
}

// --- CAN interface ----------------------------------------------------------

int KyCANSource::getChannelNumber()
{
    return d->deviceIndex;
}

unsigned KyCANSource::canGetCapabilites()
{
    return d->channel ? d->channel->getCapabilities() : 0;
}

bool KyCANSource::setCANParameters(int bitRate, int samplePoint, int sjw)
{
    if (!d->channel)
        return false;
    d->bitRate = bitRate;
    d->samplePoint = samplePoint;
    d->sjw = sjw;
    emit propertyChanged(QStringLiteral("bitRate"));
    emit propertyChanged(QStringLiteral("samplePoint"));
    emit propertyChanged(QStringLiteral("sjw"));
    emit refreshAllProperties();
    return true;
}

bool KyCANSource::setCANFDParameters(int, int, int)
{
    return false;
}

KyCANFlags::ReadResult KyCANSource::canRead(quint32& id, QByteArray& data, quint32& flags, qint64& timeInUs,
                                            int timeoutInMs)
{
    if (!d->channel)
        return ReadError;
    const KyReference<KyCANFrameData> frame =
        KyReference<KyCANFrameData>::adopt(static_cast<KyCANFrameData*>(d->readQueue->get(timeoutInMs)));
    if (!frame)
        return ReadTimeout;
    id = frame->getId();
    data = QByteArray(reinterpret_cast<const char*>(frame->getMsg()), int(frame->size()));
    flags = frame->getFlags();
    timeInUs = frame->getTimeStampInUs();
    return ReadOk;
}

KyCANFlags::SendResult KyCANSource::canSend(quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs)
{
    if (!d->channel)
        return SendNotOnBus;
    return d->channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags,
                             timeoutInMs);
}

bool KyCANSource::sendSAEData(KySAEData* frame)
{
    if (!d->channel || !frame)
        return false;
    const QByteArray bytes = frame->toByteArray().left(8);
    return d->channel->write(frame->getId(), reinterpret_cast<const quint8*>(bytes.constData()),
                             quint32(bytes.size()), frame->getFlags(), 0) == SendOk;
}

// --- Scripts ----------------------------------------------------------------

void KyCANSource::throwScriptError(const QString& text)
{
    QScriptEngine* engine = scriptEngine();
    if (engine && engine->currentContext())
        engine->currentContext()->throwError(text);
}

bool KyCANSource::scriptHasUncaughtException() const
{
    QScriptEngine* engine = scriptEngine();
    return engine && engine->hasUncaughtException();
}

namespace {

// Milliseconds left of timeout on timer; never negative.
int remainingMs(const QElapsedTimer& timer, int timeout)
{
    return int(qMax<qint64>(0, timeout - timer.elapsed()));
}

} // namespace

void KyCANSource::scriptSendCANFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms)
{
    KyCANChannel* channel = d->channel.data();
    if (!channel) {
        throwScriptError(QStringLiteral("No CAN channel"));
        return;
    }
    quint8 bytes[8];
    std::memset(bytes, 0, sizeof(bytes));
    const int length = qMin(data.size(), 8);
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
        throwScriptError(QStringLiteral("Send CAN frame failed: ") + channel->getLastErrorString());
}

void KyCANSource::send(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANSource::sendExtended(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANSource::sendStandard(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFrame(id, data, FlagStandard, timeout_in_ms);
}

void KyCANSource::sendRemote(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFrame(id, data, FlagExtended | FlagRemote, timeout_in_ms);
}

void KyCANSource::sendExtendedRemote(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFrame(id, data, FlagExtended | FlagRemote, timeout_in_ms);
}

void KyCANSource::sendStandardRemote(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFrame(id, data, FlagStandard | FlagRemote, timeout_in_ms);
}

QVariantList KyCANSource::receive(int timeout_in_ms)
{
    if (!d->channel) {
        throwScriptError(QStringLiteral("No CAN channel"));
        return QVariantList();
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const KyReference<KyCANFrameData> frame =
            KyReference<KyCANFrameData>::adopt(static_cast<KyCANFrameData*>(d->readQueue->get(0)));
        if (frame) {
            QVariantList list{frame->getId(), frame->getFlags()};
            for (uint i = 0; i < frame->size(); ++i)
                list << uint(frame->getMsg()[i]);
            return list;
        }
        if (timer.elapsed() >= timeout_in_ms) {
            throwScriptError(QStringLiteral("Timed out waiting for CAN frame"));
            return QVariantList();
        }
        if (scriptHasUncaughtException())
            return QVariantList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
        // A frame arriving meanwhile ends the wait at once.
        d->readQueue->waitForData(qMin(remainingMs(timer, timeout_in_ms), 5));
    }
}

bool KyCANSource::isVirtual() const
{
    return d->channel && (d->channel->getCapabilities() & KyCANChannel::CapVirtual);
}

// --- K-line -----------------------------------------------------------------

KyISO9141Channel* KyCANSource::kLineChannel()
{
    if (!d->channel) {
        throwScriptError(QStringLiteral("No CAN channel"));
        return nullptr;
    }
    KyISO9141Channel* kLine = d->channel->getISO9141Channel();
    if (!kLine)
        throwScriptError(QStringLiteral("ISO9141 not supported on this source"));
    return kLine;
}

void KyCANSource::openISO9141(uint bps, uint flags)
{
    KyISO9141Channel* kLine = kLineChannel();
    if (kLine && !kLine->open(bps, flags))
        throwScriptError(QStringLiteral("ISO9141: ") + kLine->getLastErrorString());
}

void KyCANSource::closeISO9141()
{
    KyISO9141Channel* kLine = kLineChannel();
    if (kLine && !kLine->close())
        throwScriptError(QStringLiteral("ISO9141: ") + kLine->getLastErrorString());
}

void KyCANSource::sendISO9141(QList<int> data, int timeout_in_ms)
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

QVariantList KyCANSource::readISO9141(int timeout_in_ms)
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

void KyCANSource::restartJ2534Filters()
{
    if (KyISO9141Channel* kLine = kLineChannel())
        kLine->restartFilters();
}
