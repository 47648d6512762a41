// Send and receive of KyCANFDSource (frames of up to 64 data bytes): the CAN interface of other components,
// sendSAEData of the databases and the invokables that scripts call.
#include "kycanfdsource.h"

#include "kycanchannel.h"
#include "kycanfdframedata.h"
#include "kycanfdsourceprivate.h"
#include "kyiso9141channel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

#include <cstring>

// A null engine is passed on to the base class without registering the list type. Without the
// registration QtScript could not turn a script array into the QList<int> argument of send(),
// sendISO9141() and the like.
QScriptValue KyCANFDSource::registerToScriptEngine(QScriptEngine* engine)
{
    // Script arrays reach the send methods as QList<int>.
    if (engine)
        qScriptRegisterSequenceMetaType<QList<int>>(engine);
    return KyGenericPacketDataSource::registerToScriptEngine(engine);
}

// --- CAN interface ----------------------------------------------------------

int KyCANFDSource::getChannelNumber()
{
    return d->deviceIndex;
}

unsigned KyCANFDSource::canGetCapabilites()
{
    // Zero, with no capability bit set, also stands for a source without a channel.
    return d->channel ? d->channel->getCapabilities() : 0;
}

bool KyCANFDSource::setCANParameters(int bitRate, int samplePoint, int sjw)
{
    if (!d->channel)
        return false;
    d->arbitrationBitRate = bitRate;
    d->arbitrationSamplePoint = samplePoint;
    d->arbitrationSjw = sjw;
    // The signals go out after all three values are stored, so a slot that reads the whole timing
    // on the first one never sees a mix of old and new.
    emit propertyChanged(QStringLiteral("arbitrationBitRate"));
    emit propertyChanged(QStringLiteral("arbitrationSamplePoint"));
    emit propertyChanged(QStringLiteral("arbitrationSjw"));
    emit refreshAllProperties();
    return true;
}

bool KyCANFDSource::setCANFDParameters(int bitRate, int samplePoint, int sjw)
{
    if (!d->channel)
        return false;
    d->dataBitRate = bitRate;
    d->dataSamplePoint = samplePoint;
    d->dataSjw = sjw;
    emit propertyChanged(QStringLiteral("dataBitRate"));
    emit propertyChanged(QStringLiteral("dataSamplePoint"));
    emit propertyChanged(QStringLiteral("dataSjw"));
    emit refreshAllProperties();
    return true;
}

// Takes one frame from the read queue that receive() also empties, so a frame goes to just one of
// the two. The output arguments are written only for ReadOk; on ReadError and ReadTimeout they
// keep the caller's values.
KyCANFlags::ReadResult KyCANFDSource::canRead(quint32& id, QByteArray& data, quint32& flags, qint64& timeInUs,
                                            int timeoutInMs)
{
    if (!d->channel)
        return ReadError;
    const KyReference<KyCANFDFrameData> frame =
        KyReference<KyCANFDFrameData>::adopt(static_cast<KyCANFDFrameData*>(d->readQueue->get(timeoutInMs)));
    if (!frame)
        return ReadTimeout;
    id = frame->getId();
    data = QByteArray(reinterpret_cast<const char*>(frame->getMsg()), int(frame->size()));
    flags = frame->getFlags();
    timeInUs = frame->getTimeStampInUs();
    return ReadOk;
}

// The whole timeout is handed to the channel in a single call. The script methods instead write
// with timeout 0 and do the waiting themselves, so that events are still processed.
KyCANFlags::SendResult KyCANFDSource::canSend(quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs)
{
    if (!d->channel)
        return SendNotOnBus;
    return d->channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags,
                             timeoutInMs);
}

bool KyCANFDSource::sendSAEData(KySAEData* frame)
{
    if (!d->channel || !frame)
        return false;
    // Anything beyond MaxLength bytes is cut off. The local array also keeps the pointer valid
    // during the write, which has timeout 0: a full queue gives false.
    const QByteArray bytes = frame->toByteArray().left(int(KyCANFDFrameData::MaxLength));
    return d->channel->write(frame->getId(), reinterpret_cast<const quint8*>(bytes.constData()),
                             quint32(bytes.size()), frame->getFlags(), 0) == SendOk;
}

// --- Scripts ----------------------------------------------------------------

void KyCANFDSource::throwScriptError(const QString& text)
{
    // throwError() only records the exception and the C++ code runs on, so callers have to return
    // by themselves. Outside a script engine the text is dropped.
    QScriptEngine* engine = scriptEngine();
    if (engine && engine->currentContext())
        engine->currentContext()->throwError(text);
}

bool KyCANFDSource::scriptHasUncaughtException() const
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

// Common path of the script send methods: it checks channel and length, narrows the numbers to
// bytes and offers the frame until the channel takes it, fails for another reason than a full
// queue, or the time is up.
void KyCANFDSource::scriptSendCANFDFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms)
{
    KyCANChannel* channel = d->channel.data();
    if (!channel) {
        throwScriptError(QStringLiteral("No CAN FD channel"));
        return;
    }
    // This check also bounds the copy below: an accepted length never exceeds the 64 bytes of the
    // buffer.
    if (!isDlcSupportedByCanFD(data.size())) {
        throwScriptError(QStringLiteral("Incorrect CAN FD message data length. Allowed data length can be one of the "
                                        "following 0-8,12, 16, 20, 24, 32, 48, 64."));
        return;
    }
    quint8 bytes[KyCANFDFrameData::MaxLength];
    std::memset(bytes, 0, sizeof(bytes));
    const int length = data.size();
    // Only the low 8 bits of a number count: 0x1FF and -1 both become 0xFF.
    for (int i = 0; i < length; ++i)
        bytes[i] = quint8(data.at(i) & 0xFF);
    QElapsedTimer timer;
    timer.start();
    int result;
    for (;;) {
        result = channel->write(id, bytes, quint32(length), quint32(flags), 0);
        // Only a full queue is worth another try. The time is checked after the write, so a
        // timeout of 0 still makes one attempt.
        if (result != SendQueueFull || timer.elapsed() >= timeout_in_ms)
            break;
        // Events processed in the last round may have run script code that threw. That exception
        // is left standing instead of being replaced by a send error.
        if (scriptHasUncaughtException())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
    }
    if (result != SendOk)
        throwScriptError(QStringLiteral("Send CAN FD frame failed: ") + channel->getLastErrorString());
}

// Without flags the identifier goes out as extended, even a small one such as 0x123;
// sendStandard() sends it as a standard one.
void KyCANFDSource::send(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFDFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANFDSource::send(uint id, uint flags, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFDFrame(id, data, int(flags), timeout_in_ms);
}

void KyCANFDSource::sendExtended(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFDFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANFDSource::sendStandard(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendCANFDFrame(id, data, FlagStandard, timeout_in_ms);
}

// Returns identifier, flags and then one entry per data byte: frame 0x123 with flags 0 and bytes
// 01 02 gives [291, 0, 1, 2]. An empty list means a script error or an exception already pending.
QVariantList KyCANFDSource::receive(int timeout_in_ms)
{
    if (!d->channel) {
        throwScriptError(QStringLiteral("No CAN FD channel"));
        return QVariantList();
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const KyReference<KyCANFDFrameData> frame =
            KyReference<KyCANFDFrameData>::adopt(static_cast<KyCANFDFrameData*>(d->readQueue->get(0)));
        if (frame) {
            QVariantList list{frame->getId(), frame->getFlags()};
            for (uint i = 0; i < frame->size(); ++i)
                list << uint(frame->getMsg()[i]);
            return list;
        }
        // Checked after the queue was looked at, so a timeout of 0 still delivers a frame that is
        // already waiting.
        if (timer.elapsed() >= timeout_in_ms) {
            throwScriptError(QStringLiteral("Timed out waiting for CAN FD frame"));
            return QVariantList();
        }
        if (scriptHasUncaughtException())
            return QVariantList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
        // A frame arriving meanwhile ends the wait at once.
        d->readQueue->waitForData(qMin(remainingMs(timer, timeout_in_ms), 5));
    }
}

bool KyCANFDSource::isVirtual() const
{
    return d->channel && (d->channel->getCapabilities() & KyCANChannel::CapVirtual);
}

// --- K-line -----------------------------------------------------------------

KyISO9141Channel* KyCANFDSource::kLineChannel()
{
    // Both failures raise their script error here, so callers just stop on null and do not report
    // it again.
    if (!d->channel) {
        throwScriptError(QStringLiteral("No CAN FD channel"));
        return nullptr;
    }
    KyISO9141Channel* kLine = d->channel->getISO9141Channel();
    if (!kLine)
        throwScriptError(QStringLiteral("ISO9141 not supported on this source"));
    return kLine;
}

void KyCANFDSource::openISO9141(uint bps, uint flags)
{
    KyISO9141Channel* kLine = kLineChannel();
    if (kLine && !kLine->open(bps, flags))
        throwScriptError(QStringLiteral("ISO9141: ") + kLine->getLastErrorString());
}

void KyCANFDSource::closeISO9141()
{
    KyISO9141Channel* kLine = kLineChannel();
    if (kLine && !kLine->close())
        throwScriptError(QStringLiteral("ISO9141: ") + kLine->getLastErrorString());
}

void KyCANFDSource::sendISO9141(QList<int> data, int timeout_in_ms)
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
        // Here -2 is the one result that is tried again; 0 is success, and any other value ends
        // the loop at once and is reported below.
        if (result != -2 || timer.elapsed() >= timeout_in_ms)
            break;
        if (scriptHasUncaughtException())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
    }
    if (result != 0)
        throwScriptError(QStringLiteral("Send ISO9141 data failed: ") + kLine->getLastErrorString());
}

QVariantList KyCANFDSource::readISO9141(int timeout_in_ms)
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
    // Cast through quint8 first, since char may be signed: 0xF0 would otherwise become 4294967280
    // instead of 240.
    for (char c : qAsConst(bytes))
        list << uint(quint8(c));
    return list;
}

// On a source without a K-line the script gets the error raised by kLineChannel() and nothing is
// restarted.
void KyCANFDSource::restartJ2534Filters()
{
    if (KyISO9141Channel* kLine = kLineChannel())
        kLine->restartFilters();
}
