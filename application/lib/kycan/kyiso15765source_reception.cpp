// Reception engine of the ISO-TP source: recognition, reassembly, time-outs,
// flow control in Node mode and the address maps. Runs in the GUI thread on
// the frames of the listener queue, or on the metadata thread (offline)
// while metadata is regenerated.
#include "kyiso15765source.h"
#include "kyiso15765source_p.h"

#include "kycanframedata.h"
#include "kytypeids.h"

namespace {

// Put on the partial message that a new first frame pushes out of an unfinished transfer.
const QString kTransferAborted = QStringLiteral("ERROR: transfer aborted, a new transfer started before completed");

} // namespace

KyISO15765SourcePrivate::KyISO15765SourcePrivate(KyISO15765Source* source)
    : transferCheckTimer(new QTimer(this)), receiveQueue(new KyQueue(KyISO15765Source::ReceiveQueueCapacity)), q(source)
{
    // Single shot, because checkTransferTimeout() starts it again with the time left whenever a
    // transfer is still running.
    transferCheckTimer->setSingleShot(true);
    connect(transferCheckTimer, &QTimer::timeout, this, &KyISO15765SourcePrivate::onTransferCheckTimerTimeout);
}

// In these modes one address byte comes before the PCI byte, which moves every later offset by one
// and leaves one data byte less per frame.
bool KyISO15765SourcePrivate::withAddressByte() const
{
    return addressMode == KyISO15765FrameData::Extended || addressMode == KyISO15765FrameData::Mixed;
}

// The frame handlers count their offsets from here. The first frame 10 14 has its PCI at index 0
// in Normal mode; as F1 10 14 in Extended mode it is at index 1.
int KyISO15765SourcePrivate::pciIndex() const
{
    return withAddressByte() ? 1 : 0;
}

// Offline, time is the running stamp, so deadlines are measured against the stamps of the records
// and not against the speed of the regeneration.
qint64 KyISO15765SourcePrivate::now() const
{
    return offline ? stamp : q->getCurrentTimeStampInUs();
}

// Drops the transfer without delivering anything, in contrast to finishTransfer(), which hands out
// what was collected.
void KyISO15765SourcePrivate::resetTransfer()
{
    transfer.reset();
    transferCheckTimer->stop();
}

// --- addressing -------------------------------------------------------------

bool KyISO15765SourcePrivate::acceptFrame(KyISO15765FrameData* record) const
{
    const quint32 id = record->getId();
    const bool mixedExtended = addressMode == KyISO15765FrameData::Mixed && canFrameMode == 1;
    // Two kinds of test: with 29-bit Fixed or Mixed identifiers the upper 16 bits decide
    // (0x18DA10F1 gives 0x18DA0000, accepted) and the record is left as it is. In the other modes
    // the identifier must be in the address map, and the addresses found there are written into
    // the record.
    switch (addressMode) {
    case KyISO15765FrameData::Fixed: {
        const quint32 kind = id & 0xFFFF0000u;
        return kind == 0x18DA0000u || kind == 0x18DB0000u;
    }
    case KyISO15765FrameData::Mixed:
        if (mixedExtended) {
            const quint32 kind = id & 0xFFFF0000u;
            return kind == 0x18CE0000u || kind == 0x18CD0000u;
        }
        // Mixed with 11-bit identifiers has no addresses in the identifier and needs the map like
        // Normal.
        Q_FALLTHROUGH();
    case KyISO15765FrameData::Normal:
    case KyISO15765FrameData::Extended:
        // The first entry with this identifier wins, so order matters if an identifier is listed
        // twice.
        for (const AddressMapEntry& entry : addressMap) {
            if (entry.id != id)
                continue;
            const quint8 ta = addressMode == KyISO15765FrameData::Extended ? record->getAddressByte() : entry.ta;
            record->setAddressing(entry.sa, ta, entry.taType);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The way back from addresses to an identifier. The map modes return 0 when no entry fits, which
// sendFlowControl() takes as "cannot send".
quint32 KyISO15765SourcePrivate::lookupCANId(quint8 sa, quint8 ta, int taType) const
{
    const quint32 pair = (quint32(ta) << 8) | sa;
    switch (addressMode) {
    case KyISO15765FrameData::Fixed:
        // The target address goes into bits 8-15 and the source into bits 0-7: SA F1, TA 33, type
        // 1 gives 0x18DB33F1.
        return (taType == 0 ? 0x18DA0000u : taType == 1 ? 0x18DB0000u : 0x18000000u) | pair;
    case KyISO15765FrameData::Mixed:
        if (canFrameMode == 1)
            return (taType == 0 ? 0x18CE0000u : taType == 1 ? 0x18CD0000u : 0x18000000u) | pair;
        Q_FALLTHROUGH();
    case KyISO15765FrameData::Normal:
        for (const AddressMapEntry& entry : addressMap) {
            if (entry.sa == sa && entry.ta == ta && entry.taType == taType)
                return entry.id;
        }
        return 0;
    case KyISO15765FrameData::Extended:
        // The target address travels in the first data byte.
        for (const AddressMapEntry& entry : addressMap) {
            if (entry.sa == sa && entry.taType == taType)
                return entry.id;
        }
        return 0;
    default:
        return 0;
    }
}

// Replaces the whole map with the usual 11-bit diagnostic identifiers, the tester being F1.
// Entries are identifier, SA, TA, target type. For n = 2 the loops add 0x7E2 from F1 to 03 and the
// reply 0x7EA from 03 to F1; 0x7DF is the functional request to 33.
void KyISO15765SourcePrivate::buildISO15765AddressMap()
{
    addressMap.clear();
    addressMap.append({0x7DF, 0xF1, 0x33, 1});
    for (quint8 n = 0; n < 8; ++n)
        addressMap.append({0x7E0u + n, 0xF1, quint8(0x01 + n), 0});
    for (quint8 n = 0; n < 8; ++n)
        addressMap.append({0x7E8u + n, quint8(0x01 + n), 0xF1, 0});
}

// --- intake -----------------------------------------------------------------

void KyISO15765SourcePrivate::onDataAvailable()
{
    if (!listenerQueue)
        return;
    // Until the queue is empty: the queue signals again only after it ran
    // empty, so frames left in it would wait for ever.
    while (listenerQueue) {
        const KyReference<KyData> data = KyReference<KyData>::adopt(static_cast<KyData*>(listenerQueue->get(0)));
        if (!data)
            break;
        if (data->isStatisticData())
            continue;
        // A new base time for each frame. The records made from it count up from here: a frame
        // stamped s is followed by its message stamped s + 1.
        stamp = q->getCurrentTimeStampInUs();
        processCANFrame(data.data());
    }
}

void KyISO15765SourcePrivate::processCANFrame(KyData* data)
{
    if (!data || data->getTypeID() != KyTypeId::CANFrame || data->isStatisticData())
        return;
    auto* can = static_cast<KyCANFrameData*>(data);
    const QByteArray bytes(reinterpret_cast<const char*>(can->getMsg()), int(can->size()));
    const KyReference<KyISO15765FrameData> frame(KyISO15765FrameData::fromFrame(
        addressMode, can->getId(), bytes, can->getFlags(), can->getDeviceTimeStampInUs(), stamp));
    stamp += 1;
    // A refused frame leaves no row and does not touch the transfer in progress.
    if (!acceptFrame(frame.data()))
        return;
    switch (frame->getPci()) {
    case KyISO15765FrameData::SingleFrame:
        handleSingleFrame(frame.data());
        break;
    case KyISO15765FrameData::FirstFrame:
        handleFirstFrame(frame.data());
        break;
    case KyISO15765FrameData::ConsecutiveFrame:
        handleConsecutiveFrame(frame.data());
        break;
    case KyISO15765FrameData::FlowControl:
        handleFlowControlFrame(frame.data());
        break;
    default:
        // Unknown type, also a raw frame whose PCI nibble is 4: flagged, so
        // that neither dispatch, nor the stored row (filter condition), nor
        // playback takes it for a message. Scripts get it once.
        frame->setFlag(KyISO15765FrameData::FlagUnknownType);
        // Acknowledged transmissions of our own are not received data, so scripts do not get them
        // here.
        if (!(frame->getFlags() & KyISO15765FrameData::FlagTransmitAck))
            putOnReceiveQueue(frame.data());
        break;
    }
    // Queued after the handlers, so that the annotation or flag they set is already in the record.
    // A message completed by this frame has therefore been queued before it, though with the later
    // time stamp.
    q->queueIncomingData(frame.data());
    // Frame records are never messages (see above): with the filter on only
    // messages reach the listeners.
    if (!offline && !filterTPMessages)
        q->dispatchIncomingData(KyReference<KyData>(frame.data()));
}

void KyISO15765SourcePrivate::putOnReceiveQueue(KyISO15765FrameData* record)
{
    if (offline)
        return;
    bool dropped = false;
    receiveQueue->put(record, 0, &dropped);
}

// Common exit for single-frame and reassembled messages. Offline they are only queued for storage;
// live they also go to the listeners, whatever filterTPMessages says, and to the script queue
// unless they are our own transmissions.
void KyISO15765SourcePrivate::deliverMessage(KyISO15765FrameData* message)
{
    const KyReference<KyISO15765FrameData> held(message);
    q->queueIncomingData(message);
    if (offline)
        return;
    q->dispatchIncomingData(KyReference<KyData>(message));
    if (!(message->getFlags() & KyISO15765FrameData::FlagTransmitAck))
        putOnReceiveQueue(message);
}

// --- frame kinds -----------------------------------------------------------

void KyISO15765SourcePrivate::handleSingleFrame(KyISO15765FrameData* frame)
{
    const QByteArray& bytes = frame->data();
    const int pi = pciIndex();
    // There must be at least the PCI byte before it is read below.
    if (bytes.size() <= pi) {
        frame->setAnnotation(QStringLiteral("ERROR: invalid DLC"));
        return;
    }
    // The low nibble is the payload length. In Normal mode 03 22 F1 90 has length 3 and needs 4
    // bytes; the message is 22 F1 90, and padding after it is cut off.
    const int length = quint8(bytes.at(pi)) & 0x0F;
    if (bytes.size() < pi + 1 + length) {
        frame->setAnnotation(QStringLiteral("ERROR: data size for single frame"));
        return;
    }
    const KyReference<KyISO15765FrameData> message(new KyISO15765FrameData(
        addressMode, frame->getId(), withAddressByte() ? quint8(bytes.at(0)) : quint8(0),
        KyISO15765FrameData::Message, bytes.mid(pi + 1, length), frame->getFlags(), frame->getDeviceTimeStampInUs(),
        stamp));
    stamp += 1;
    // The message is a new record without the addresses of the frame. In the map modes this second
    // call fills them in; the result is the same as for the frame, since the identifier is the
    // same.
    if (acceptFrame(message.data()))
        deliverMessage(message.data());
    // A transfer in progress goes on.
}

void KyISO15765SourcePrivate::handleFirstFrame(KyISO15765FrameData* frame)
{
    // Done before the new frame is checked, so even a malformed first frame ends the running
    // transfer. The old data goes out with the abort text.
    if (transfer.state != TransferState::Idle)
        finishTransfer(kTransferAborted);
    const QByteArray& bytes = frame->data();
    if (bytes.size() != 8) {
        frame->setAnnotation(QStringLiteral("ERROR: invalid DLC on first-frame"));
        return;
    }
    const int pi = pciIndex();
    // A 12-bit length, high nibble in the PCI byte: 10 14 gives 20 bytes, 1F FF gives 4095.
    const int size = ((quint8(bytes.at(pi)) & 0x0F) << 8) | quint8(bytes.at(pi + 1));
    if (size == 0) {
        // Escape form: a 32-bit length follows. Classic CAN frames carry at
        // most 4095 bytes, so no transfer starts.
        const quint32 longSize = (quint32(quint8(bytes.at(pi + 2))) << 24) | (quint32(quint8(bytes.at(pi + 3))) << 16)
            | (quint32(quint8(bytes.at(pi + 4))) << 8) | quint32(quint8(bytes.at(pi + 5)));
        frame->setAnnotation(longSize > 4095
                                 ? QStringLiteral("ERROR: first-frame length %1 beyond 4095 bytes").arg(longSize)
                                 : QStringLiteral("ERROR: invalid first-frame length %1").arg(longSize));
        return;
    }
    // Fewer bytes fit in a single frame: 7 without an address byte, 6 with.
    if (size < 8 - pi) {
        frame->setAnnotation(QStringLiteral("ERROR: invalid first-frame length %1").arg(size));
        return;
    }
    transfer.reset();
    // Also when this node sends the flow control itself: sendFlowControl() does not change the
    // state. Only handleFlowControlFrame() moves it on to Receiving.
    transfer.state = TransferState::WaitingForFlowControl;
    // The finished message inherits these flags, so a message we transmitted keeps its acknowledge
    // flag and stays out of the script queue.
    transfer.flags = frame->getFlags();
    transfer.expectedSequenceNumber = 1;
    transfer.sa = frame->getSA();
    transfer.ta = frame->getTA();
    transfer.taType = frame->getTAType();
    transfer.ae = frame->getAddressByte();
    // The deadline is in microseconds, the setting in milliseconds. Widening before the
    // multiplication avoids an int overflow with long time-outs.
    transfer.deadline = now() + qint64(timeoutInMs) * 1000;
    transfer.size = size;
    // The first 6 payload bytes, or 5 with an address byte. Of 20 bytes in Normal mode 14 remain,
    // which is two consecutive frames.
    transfer.data = bytes.mid(pi + 2);
    // Only the addressed node answers, and only physical requests; otherwise the engine just
    // follows the traffic of others.
    if (!offline && mode == KyISO15765Source::Node && transfer.ta == nodeAddress && transfer.taType == 0)
        sendFlowControl();
    checkTransferTimeout();
}

void KyISO15765SourcePrivate::handleConsecutiveFrame(KyISO15765FrameData* frame)
{
    // When idle, only the frame is marked, because finishTransfer() then returns at once. While a
    // flow control is awaited, the transfer ends with this error.
    if (transfer.state != TransferState::Receiving) {
        const QString text = QStringLiteral("ERROR: Consecutive frame not expected");
        frame->setAnnotation(text);
        finishTransfer(text);
        return;
    }
    const QByteArray& bytes = frame->data();
    const int pi = pciIndex();
    const int remaining = qMax(0, transfer.size - transfer.data.size());
    // An unpadded last frame (ISO 15765-2 allows it) carries exactly the rest.
    const bool unpaddedLast = bytes.size() > pi + 1 && bytes.size() - pi - 1 == remaining;
    if (bytes.size() != 8 && !unpaddedLast) {
        const QString text = QStringLiteral("ERROR: invalid DLC on consecutive frame");
        frame->setAnnotation(text);
        finishTransfer(text);
        return;
    }
    // Only marks the frame; the transfer goes on with its data.
    if (addressMode == KyISO15765FrameData::Mixed && frame->getAddressByte() != transfer.ae)
        frame->setAnnotation(QStringLiteral("ERROR: non matching address extension"));
    const int sequence = quint8(bytes.at(pi)) & 0x0F;
    if (sequence != transfer.expectedSequenceNumber) {
        const QString text =
            QStringLiteral("ERROR: sequence number mismatch, %1 expected").arg(transfer.expectedSequenceNumber);
        frame->setAnnotation(text);
        finishTransfer(text);
        return;
    }
    // The number starts at 1, runs to 15 and wraps to 0, not to 1.
    transfer.expectedSequenceNumber = quint8((sequence + 1) & 0x0F);
    transfer.framesInBlock = quint8(transfer.framesInBlock + 1);
    // Limiting the copy to the rest removes the padding: with 4 bytes missing, 4 of the 7 data
    // bytes are taken.
    transfer.data.append(bytes.mid(pi + 1, remaining));
    transfer.deadline = now() + qint64(timeoutInMs) * 1000;
    // Tested before the block size, so a message that ends exactly with a block does not wait for
    // another flow control.
    if (transfer.data.size() >= transfer.size) {
        finishTransfer(QString());
        return;
    }
    // Block size 0 means no further flow control. With 8, the eighth consecutive frame puts the
    // transfer back to waiting.
    if (transfer.blockSize != 0 && transfer.framesInBlock >= transfer.blockSize) {
        if (transfer.framesInBlock > transfer.blockSize) {
            finishTransfer(QStringLiteral("ERROR: invalid packet count %1").arg(transfer.framesInBlock));
            return;
        }
        transfer.state = TransferState::WaitingForFlowControl;
        if (!offline && mode == KyISO15765Source::Node && transfer.ta == nodeAddress && transfer.taType == 0)
            sendFlowControl();
    }
    checkTransferTimeout();
}

void KyISO15765SourcePrivate::handleFlowControlFrame(KyISO15765FrameData* frame)
{
    if (transfer.state != TransferState::WaitingForFlowControl) {
        const QString text = QStringLiteral("ERROR: Flow control frame not expected");
        frame->setAnnotation(text);
        finishTransfer(text);
        return;
    }
    const QByteArray& bytes = frame->data();
    if (bytes.size() != 8) {
        const QString text = QStringLiteral("ERROR: invalid DLC on flow-control frame");
        frame->setAnnotation(text);
        finishTransfer(text);
        return;
    }
    const int pi = pciIndex();
    if (addressMode == KyISO15765FrameData::Mixed && frame->getAddressByte() != transfer.ae)
        frame->setAnnotation(QStringLiteral("ERROR: non matching address extension"));
    const int status = quint8(bytes.at(pi)) & 0x0F;
    // Each flow control replaces the block size and restarts the count of the block, whatever its
    // status.
    transfer.blockSize = quint8(bytes.at(pi + 1));
    transfer.stMin = quint8(bytes.at(pi + 2));
    transfer.framesInBlock = 0;
    if (status == 0) {
        // The deadline is not renewed here: the next consecutive frame must arrive in the time
        // that began with the last data frame.
        transfer.state = TransferState::Receiving;
        checkTransferTimeout();
    } else if (status == 1) {
        // WAIT: the deadline stays where the last frame put it.
        checkTransferTimeout();
    } else {
        const QString text = QStringLiteral("ERROR: flow control status %1").arg(status);
        frame->setAnnotation(text);
        finishTransfer(text);
    }
}

// Ends a transfer by delivering it: with an empty annotation as a complete message, otherwise as
// the data so far plus the error text. Doing nothing when idle lets the handlers call it without
// checking the state.
void KyISO15765SourcePrivate::finishTransfer(QString annotation)
{
    if (transfer.state == TransferState::Idle)
        return;
    const quint32 id = lookupCANId(transfer.sa, transfer.ta, transfer.taType);
    // Never more than the first frame announced.
    if (transfer.data.size() > transfer.size)
        transfer.data.truncate(transfer.size);
    const KyReference<KyISO15765FrameData> message(
        new KyISO15765FrameData(addressMode, id, transfer.ae, KyISO15765FrameData::Message, transfer.data,
                                transfer.flags, stamp + 1, stamp, annotation));
    stamp += 2;
    // Set from the transfer, because the identifier looked up above may be 0 or may not hold the
    // addresses at all.
    message->setAddressing(transfer.sa, transfer.ta, transfer.taType);
    deliverMessage(message.data());
    transfer.reset();
}

void KyISO15765SourcePrivate::checkTransferTimeout()
{
    // finishTransfer() leaves the timer running; a late shot ends here.
    if (transfer.state == TransferState::Idle)
        return;
    const qint64 t = now();
    // A transfer exactly at its deadline is still alive.
    if (transfer.deadline < t) {
        if (transfer.state == TransferState::WaitingForFlowControl)
            finishTransfer(QStringLiteral("ERROR: Timeout waiting for Flow-Control frame"));
        else if (transfer.state == TransferState::Receiving)
            finishTransfer(QStringLiteral("ERROR: Timeout receiving data"));
        else
            finishTransfer(QStringLiteral("ERROR: Unexpected state"));
        return;
    }
    // Offline the timer is left alone: it belongs to another thread, and the deadline is judged
    // when a frame handler calls this method.
    if (offline)
        return;
    // Rounded down, so the timer can fire slightly early: with 1500 us left it runs 1 ms, finds
    // the deadline not yet passed and is started again with 0 ms.
    const qint64 ms = (transfer.deadline - t) / 1000;
    if (ms >= 0)
        transferCheckTimer->start(int(ms));
}

void KyISO15765SourcePrivate::onTransferCheckTimerTimeout()
{
    // No frame has set the stamp on this path, and the time-out message is to carry the current
    // time.
    stamp = q->getCurrentTimeStampInUs();
    checkTransferTimeout();
}

// Answers the sender with "continue to send": PCI 30, a block size, and zeros for the separation
// time and the padding.
void KyISO15765SourcePrivate::sendFlowControl()
{
    const int remaining = transfer.size - transfer.data.size();
    QByteArray bytes(8, '\0');
    if (withAddressByte()) {
        // The first byte addresses the receiver of the flow control: in Extended mode the sender
        // of the data, in Mixed mode the same address extension it used.
        bytes[0] = char(addressMode == KyISO15765FrameData::Extended ? transfer.sa : transfer.ae);
        bytes[1] = char(0x30);
        bytes[2] = char(remaining / 6 > fcBlockSize ? fcBlockSize : 0);
    } else {
        bytes[0] = char(0x30);
        // A block size is asked for only while enough frames remain. With fcBlockSize 8, 100
        // missing bytes give 14 full frames and so 8; 20 bytes give 2 and so 0, the rest without a
        // pause.
        bytes[1] = char(remaining / 7 >= fcBlockSize ? fcBlockSize : 0);
    }
    // Source and target are swapped for the way back: data from F1 to 10 in Fixed mode is answered
    // on 0x18DAF110.
    const quint32 id = lookupCANId(transfer.ta, transfer.sa, transfer.taType);
    if (id == 0) {
        // Identifier 0 is nobody's reverse direction: the map lacks it.
        q->logMessage(QString::asprintf("ERROR: FC.CTS not sent, no identifier mapped from SA %02x to TA %02x",
                                        transfer.ta, transfer.sa));
        // The transfer stays in its waiting state and runs into the time-out unless a flow control
        // arrives from elsewhere.
        return;
    }
    const quint32 flags = canFrameMode == 1 ? KyCANSource::FlagExtended : KyCANSource::FlagStandard;
    const KyReference<KyISO15765FrameData> frame(
        KyISO15765FrameData::fromFrame(addressMode, id, bytes, flags, stamp + 1, stamp));
    stamp += 2;
    frame->setAddressing(transfer.ta, transfer.sa, transfer.taType);
    const KyReference<KyCANSource> canSource = q->getCANSource();
    if (!canSource || !canSource->sendSAEData(frame.data()))
        q->logMessage(QStringLiteral("ERROR: failed to send FC.CTS"));
}
