// Transport-protocol engine of the J1939 source (SAE J1939-21): node filter,
// BAM and RTS/CTS reassembly, time-outs and the answer frames of Node mode.
// Runs in the GUI thread on the frames of the listener queue, or on the
// metadata thread while metadata is regenerated.
#include "kyj1939source.h"
#include "kyj1939source_p.h"

#include "kycanframedata.h"
#include "kytimerbase.h"
#include "kytypeids.h"

namespace {

// Control bytes, carried in the first byte of a TP.CM frame: handleTpCm switches on them and the
// answer frames start with one.
constexpr quint8 kRts = 16;
constexpr quint8 kCts = 17;
constexpr quint8 kEndOfMsgAck = 19;
constexpr quint8 kBam = 32;
constexpr quint8 kConnAbort = 255;

// Counts from 1 and gives 0 for a byte the frame does not have, so callers may read past the end
// of short data.
inline int b(const QByteArray& data, int n) // b1 .. b8
{
    return n >= 1 && n <= data.size() ? int(quint8(data.at(n - 1))) : 0;
}

// P: the PGN of the transported message in a TP.CM frame.
inline int transportedPgn(const QByteArray& data)
{
    // Low byte first: 0xCA, 0xFE, 0x00 gives 202 + 256 * 254 = 65226, which is 0xFECA.
    return b(data, 6) + 256 * b(data, 7) + 65536 * b(data, 8);
}

// The order of the arguments matters: receiver 0x23 with originator 0x10 gives 8976, the reverse
// gives 4131, so two nodes can have one transfer open in each direction. RTS, BAM and TP.DT come
// from the originator and are looked up as (DA, SA); CTS and EndOfMsgAck come from the receiver
// and are looked up as (SA, DA).
inline quint16 transferKey(quint8 receiver, quint8 originator)
{
    return quint16(256 * receiver + originator);
}

} // namespace

KyJ1939SourcePrivate::KyJ1939SourcePrivate(KyJ1939Source* source)
    : transferCheckTimer(new QTimer(this)), receiveQueue(new KyQueue(KyJ1939Source::ReceiveQueueCapacity)), q(source)
{
    transferCheckTimer->setSingleShot(true);
    connect(transferCheckTimer, &QTimer::timeout, this, &KyJ1939SourcePrivate::onTransferCheckTimerTimeout);
}

void KyJ1939SourcePrivate::resetTransfers()
{
    transfers.clear();
    transferCheckTimer->stop();
}

// Live, the deadline counts from the running timer, because clock holds the time at which the
// current frame was taken up. During regeneration, or without a timer, it counts from clock. A
// time-out of 1200 ms adds 1,200,000 µs.
qint64 KyJ1939SourcePrivate::deadlineFromNow() const
{
    qint64 now = clock;
    if (!regenerating) {
        const KyReference<KyTimerBase> timer = q->getCurrentTimer();
        if (timer)
            now = timer->elapsedInUs();
    }
    return now + qint64(timeoutInMs) * 1000;
}

// --- intake -----------------------------------------------------------------

void KyJ1939SourcePrivate::onDataAvailable()
{
    if (!listenerQueue)
        return;
    // The batch is taken under the queue's lock and processed after it is
    // released: the CAN source's worker never waits for reassembly.
    const KyReference<KyQueue> queue = listenerQueue;
    // The local reference keeps the queue alive until the batch is done, even if the member is
    // replaced meanwhile.
    queue->processAll([this](KyRefCountingObjBase* object) {
        auto* data = static_cast<KyData*>(object);
        if (!data || data->isStatisticData())
            return;
        // Set anew for every frame, since handling the previous one may have advanced the clock by
        // several microseconds.
        clock = q->getCurrentTimeStampInUs();
        processCANFrame(data);
    });
}

void KyJ1939SourcePrivate::processCANFrame(KyData* data)
{
    if (!data || data->getTypeID() != KyTypeId::CANFrame || data->isStatisticData())
        return;
    auto* can = static_cast<KyCANFrameData*>(data);
    const QByteArray bytes(reinterpret_cast<const char*>(can->getMsg()), int(can->size()));
    // The frame takes the current time and moves the clock on, so records made while it is handled
    // get later stamps: with the frame at 1000, a message it completes is stamped 1001, although
    // that message is delivered first.
    const qint64 t = clock++;
    const KyReference<KyJ1939FrameData> frame(
        new KyJ1939FrameData(can->getId(), bytes, can->getFlags(), can->getDeviceTimeStampInUs(), t));
    // In Node mode a frame addressed to another node is dropped here and does not even reach the
    // log. This host's own transmitted frames pass whatever their destination, because the
    // transfers it opens and the answers it sends are followed through them.
    if (mode == KyJ1939Source::Node && !(frame->getFlags() & KyJ1939FrameData::FlagTransmitAck)
        && frame->getDA() != 255 && frame->getDA() != nodeAddress)
        return;
    if (frame->getPGN() == KyJ1939FrameData::PgnTpDt)
        handleTpDt(frame.data());
    else if (frame->getPGN() == KyJ1939FrameData::PgnTpCm)
        handleTpCm(frame.data());
    // Comes last because the handlers above may still annotate the frame; delivered earlier, it
    // could be stored without its error text.
    deliver(frame.data());
}

void KyJ1939SourcePrivate::deliver(KyJ1939FrameData* record)
{
    // Holds a reference for the whole call, since the record is passed on several times as a plain
    // pointer.
    const KyReference<KyJ1939FrameData> held(record);
    q->queueIncomingData(record);
    if (regenerating)
        return;
    const int pgn = record->getPGN();
    const bool tp = pgn == KyJ1939FrameData::PgnTpCm || pgn == KyJ1939FrameData::PgnTpDt;
    if (!(filterTPMessages && tp))
        q->dispatchIncomingData(KyReference<KyData>(record));
    // A reassembled message passes this test, as it carries the PGN it transported and not a TP
    // one. A message whose RTS this host sent does not, because it inherits the flags of that RTS.
    if (!tp && !(record->getFlags() & KyJ1939FrameData::FlagTransmitAck)) {
        bool dropped = false;
        receiveQueue->put(record, 0, &dropped);
    }
}

KyReference<KyJ1939FrameData> KyJ1939SourcePrivate::transferRecord(const KyJ1939Transfer& transfer, quint32 flags,
                                                                   qint64 deviceTime, qint64 time,
                                                                   const QString& annotation) const
{
    return KyReference<KyJ1939FrameData>(new KyJ1939FrameData(transfer.sa, transfer.da, transfer.priority,
                                                              transfer.pgn, transfer.data, flags, deviceTime, time,
                                                              annotation));
}

// --- TP.CM ------------------------------------------------------------------

void KyJ1939SourcePrivate::handleTpCm(KyJ1939FrameData* frame)
{
    const QByteArray& bytes = frame->data();
    // A TP.CM frame of any other length changes no transfer and gets no annotation; it is merely
    // delivered.
    if (bytes.size() != 8)
        return;
    const int p = transportedPgn(bytes);
    switch (b(bytes, 1)) {
    case kRts:
    case kBam: {
        const bool bam = b(bytes, 1) == kBam;
        KyJ1939Transfer transfer;
        // A BAM is followed by data at once, while an RTS must first be granted packets by a CTS.
        transfer.state = bam ? KyJ1939Transfer::Receiving : KyJ1939Transfer::WaitingForCTS;
        transfer.da = quint8(frame->getDA());
        transfer.sa = frame->getSA();
        transfer.priority = frame->getPriority();
        transfer.pgn = p;
        // Low byte first: 20 and 0 announce 20 bytes, which take 3 packets of up to 7 bytes each.
        transfer.size = b(bytes, 2) + 256 * b(bytes, 3);
        transfer.packets = b(bytes, 4);
        // For an RTS this is the most packets its sender accepts per CTS, and it limits what
        // sendCTS grants. The value for a BAM is a placeholder, as broadcast packets are not
        // counted against a window.
        transfer.window = bam ? 255 : b(bytes, 5);
        transfer.broadcast = bam;
        transfer.flags = frame->getFlags();
        transfer.deadline = deadlineFromNow();
        const quint16 key = transferKey(transfer.da, transfer.sa);
        auto pending = transfers.find(key);
        if (pending != transfers.end() && bam) {
            // The sender gave up its unfinished BAM: what came of it is
            // reported lost, and the new one starts afresh (its packets
            // never join the old bytes).
            const KyJ1939Transfer old = pending.value();
            // Erasing invalidates the iterator, so the report below works on the copy.
            transfers.erase(pending);
            const KyReference<KyJ1939FrameData> lost =
                transferRecord(old, old.flags, frame->getDeviceTimeStampInUs(), clock++,
                               QStringLiteral("ERROR: new TP_CM.BAM before the end of the data, %1 of %2 bytes received, "
                                              "transfer lost")
                                   .arg(old.data.size())
                                   .arg(old.size));
            deliver(lost.data());
            transfers.insert(key, transfer);
        } else if (pending != transfers.end()) {
            // The transfer already in the table goes on untouched; the new one is never inserted.
            frame->setAnnotation(QStringLiteral("ERROR: TP_CM.RTS received, but another transfer in progress"));
            if (answers(transfer))
                sendConnAbort(transfer, 1);
        } else {
            transfers.insert(key, transfer);
            if (!bam && answers(transfer))
                sendCTS(transfer);
        }
        break;
    }
    case kCts: {
        // A CTS travels from receiver to originator, so its source address is the receiver half of
        // the key. This node's own CTS, coming back from the CAN source, takes this path as well.
        auto it = transfers.find(transferKey(frame->getSA(), quint8(frame->getDA())));
        const int next = b(bytes, 3);
        if (it == transfers.end()) {
            frame->setAnnotation(QStringLiteral("ERROR: Invalid TP_CM.CTS received"));
        } else if (it->state != KyJ1939Transfer::WaitingForCTS) {
            frame->setAnnotation(QStringLiteral("ERROR: TP_CM.CTS not expected"));
        } else if (it->pgn != p) {
            frame->setAnnotation(QStringLiteral("ERROR: PGN miss-match"));
        } else if (b(bytes, 2) == 0) {
            // Hold: no packets for now (its next-packet byte is 0xFF); the
            // receiver keeps the connection open and asks again later.
            it->deadline = deadlineFromNow();
        } else if (next == 0 || next > it->packets) {
            // Valid packet numbers run from 1 to the announced count. Letting 0 through would
            // compute a negative length for the truncation below.
            frame->setAnnotation(QStringLiteral("ERROR: Invalid sequence number"));
        } else {
            // The originator repeats packets from next on.
            if (next < it->nextSequenceNumber)
                it->data.truncate((next - 1) * 7);
            // Packets before next are kept: going back to packet 3 leaves (3 - 1) * 7 = 14 bytes.
            // The window's packet count needs no reset here, because it is already 0 whenever a
            // transfer waits for a CTS.
            it->nextSequenceNumber = quint8(next);
            it->window = b(bytes, 2);
            it->deadline = deadlineFromNow();
            it->state = it->window > 0 ? KyJ1939Transfer::Receiving : KyJ1939Transfer::WaitingForCTS;
        }
        break;
    }
    case kEndOfMsgAck: {
        auto it = transfers.find(transferKey(frame->getSA(), quint8(frame->getDA())));
        if (it == transfers.end()) {
            frame->setAnnotation(QStringLiteral("ERROR: Invalid EndOfMsgAck received"));
        } else if (it->pgn != p) {
            // The mismatch checks annotate the frame and leave the transfer open, so a correct
            // acknowledge can still complete it before its deadline.
            frame->setAnnotation(QStringLiteral("ERROR: PGN miss-match"));
        } else if (b(bytes, 2) + 256 * b(bytes, 3) != it->size) {
            frame->setAnnotation(QStringLiteral("ERROR: transfer message size miss-match"));
        } else if (b(bytes, 4) != it->packets) {
            frame->setAnnotation(QStringLiteral("ERROR: message packet count miss-match"));
        } else {
            // Complete only with every byte received; an early acknowledge
            // ends the transfer with what came and says what is missing.
            QString annotation;
            if (it->state != KyJ1939Transfer::WaitingForEndOfMsgAck || it->data.size() != it->size)
                annotation = QStringLiteral("ERROR: TP_CM.EndOfMsgAck before the end of the data, %1 of %2 bytes "
                                            "received")
                                 .arg(it->data.size())
                                 .arg(it->size);
            const KyJ1939Transfer transfer = it.value();
            // The entry leaves the table before the message is delivered, so the address pair is
            // free again by the time listeners see the result.
            transfers.erase(it);
            const KyReference<KyJ1939FrameData> message =
                transferRecord(transfer, transfer.flags, frame->getDeviceTimeStampInUs(), clock++, annotation);
            deliver(message.data());
        }
        break;
    }
    case kConnAbort: {
        // Either side may abort: the receiver (to the originator) or the
        // originator (to the receiver). A transfer of the aborted PGN wins
        // when both directions have one.
        auto it = transfers.find(transferKey(frame->getSA(), quint8(frame->getDA())));
        auto byOriginator = transfers.find(transferKey(quint8(frame->getDA()), frame->getSA()));
        // Take a transfer of PGN A found under the first key and one of PGN B under the second: an
        // abort naming B picks the second, any other PGN stays with the first and is then reported
        // as a mismatch.
        if (it == transfers.end() || (it->pgn != p && byOriginator != transfers.end() && byOriginator->pgn == p))
            it = byOriginator;
        // An abort that matches no transfer is passed on without an annotation.
        if (it == transfers.end())
            break;
        if (it->pgn != p) {
            frame->setAnnotation(QStringLiteral("ERROR: PGN miss-match"));
            break;
        }
        const KyJ1939Transfer transfer = it.value();
        transfers.erase(it);
        // The record carries whatever bytes had arrived by the time of the abort.
        const KyReference<KyJ1939FrameData> message =
            transferRecord(transfer, transfer.flags, frame->getDeviceTimeStampInUs(), clock++,
                           QStringLiteral("ERROR: connection aborted reason %1").arg(b(bytes, 2)));
        deliver(message.data());
        break;
    }
    default:
        break;
    }
    // TP traffic drives the time-outs too. During regeneration no timer is started, so these calls
    // are what expires a stalled transfer. The check may erase entries, so no iterator into the
    // table may be used after it.
    checkTimeouts();
}

// --- TP.DT ------------------------------------------------------------------

void KyJ1939SourcePrivate::handleTpDt(KyJ1939FrameData* frame)
{
    const QByteArray& bytes = frame->data();
    const quint16 key = transferKey(quint8(frame->getDA()), frame->getSA());
    auto it = transfers.find(key);
    if (it == transfers.end()) {
        frame->setAnnotation(QStringLiteral("ERROR: No TP connection in progress"));
        return;
    }
    if (it->state != KyJ1939Transfer::Receiving) {
        switch (it->state) {
        case KyJ1939Transfer::WaitingForCTS:
            frame->setAnnotation(QStringLiteral("ERROR: Wrong state, TP.CM_CTS expected"));
            break;
        case KyJ1939Transfer::WaitingForEndOfMsgAck:
            frame->setAnnotation(QStringLiteral("ERROR: Wrong state, TP.EndOfMsgACK exppected"));
            break;
        default:
            frame->setAnnotation(QStringLiteral("ERROR: Wrong state, TP.DT not expected"));
            break;
        }
        // The transfer ends here without a record of its own, so the annotated frame is the only
        // sign that the collected bytes were given up.
        transfers.erase(it);
        return;
    }
    // The length first: a short packet must not move the sequence number,
    // or every later packet would land 7 bytes early.
    if (bytes.size() != 8) {
        frame->setAnnotation(QStringLiteral("ERROR: invalid packet size %1").arg(bytes.size()));
        return;
    }
    // An unexpected packet is not stored and does not extend the deadline, but the transfer stays
    // open. If packet 3 of a BAM is lost, packets 4 and 5 are both flagged and the transfer ends
    // by time-out.
    if (b(bytes, 1) != it->nextSequenceNumber) {
        frame->setAnnotation(QStringLiteral("ERROR: sequence number mismatch, %1 expected").arg(it->nextSequenceNumber));
        return;
    }
    // Packet 255 is the last one possible, at 255 * 7 = 1785 bytes, so the wrap to 0 comes only
    // after a full-size message.
    it->nextSequenceNumber = quint8(it->nextSequenceNumber + 1);
    // Cuts the padding off the last packet: with 20 bytes announced and 14 collected, 6 of its 7
    // data bytes are taken. The collected data thus never grows beyond the announced size.
    const int missing = qMax(0, it->size - it->data.size());
    it->data.append(bytes.mid(1, qMin(7, missing)));
    it->deadline = deadlineFromNow();
    if (it->data.size() >= it->size) {
        if (it->broadcast) {
            const KyJ1939Transfer transfer = it.value();
            transfers.erase(it);
            // The flags come from the last packet here, whereas a message sent by RTS/CTS carries
            // those of its RTS.
            const KyReference<KyJ1939FrameData> message =
                transferRecord(transfer, frame->getFlags(), frame->getDeviceTimeStampInUs(), clock++, QString());
            deliver(message.data());
        } else {
            // The message is not delivered yet: that happens when the acknowledge passes through
            // handleTpCm, whether another node sent it or this one.
            it->state = KyJ1939Transfer::WaitingForEndOfMsgAck;
            if (answers(*it))
                sendEndOfMsgAck(*it);
        }
    } else if (!it->broadcast) {
        it->count += 1;
        // With a window of 2 and 3 packets announced, packet 2 closes the window and the next CTS
        // asks for packet 3. The final packet takes the branch above, so no CTS follows it.
        if (quint32(it->count) >= quint32(it->window)) {
            it->state = KyJ1939Transfer::WaitingForCTS;
            it->count = 0;
            if (answers(*it))
                sendCTS(*it);
        }
    }
    checkTimeouts();
}

// --- time-outs --------------------------------------------------------------

void KyJ1939SourcePrivate::checkTimeouts()
{
    qint64 earliest = 0;
    bool pending = false;
    for (auto it = transfers.begin(); it != transfers.end();) {
        // A transfer whose deadline equals the clock is still alive.
        if (clock > it->deadline) {
            QString text;
            switch (it->state) {
            case KyJ1939Transfer::WaitingForCTS:
                text = QStringLiteral("ERROR: Timeout waiting for TP.CTS");
                break;
            case KyJ1939Transfer::Receiving:
                text = QStringLiteral("ERROR: Timeout receiving data");
                break;
            case KyJ1939Transfer::WaitingForEndOfMsgAck:
                text = QStringLiteral("ERROR: Timeout waiting for TP.EndOfMsgACK");
                break;
            default:
                text = QStringLiteral("ERROR: Timeout, unknown reason");
                break;
            }
            const KyJ1939Transfer transfer = it.value();
            // The loop goes on from the iterator erase returns. Nothing called in this loop may
            // insert into the table, since an insertion can rehash a QHash and invalidate that
            // iterator.
            it = transfers.erase(it);
            if (answers(transfer))
                sendConnAbort(transfer, 3);
            // No received frame stands behind this record, so both its stamps are made from the
            // clock, which then moves past them.
            const qint64 t = clock;
            clock += 2;
            const KyReference<KyJ1939FrameData> record = transferRecord(transfer, transfer.flags, t + 1, t, text);
            deliver(record.data());
            continue;
        }
        if (!pending || it->deadline < earliest)
            earliest = it->deadline;
        pending = true;
        ++it;
    }
    // With no transfer left, a timer that is still running is not stopped; it fires once, finds an
    // empty table and changes nothing.
    if (regenerating || !pending)
        return;
    // Rounds down to whole milliseconds, so the timer can fire slightly early: 500 µs ahead gives
    // 0 ms. The check then finds nothing due and starts the timer again.
    const qint64 delayMs = (earliest - clock) / 1000;
    // A running timer that fires no later stays: an early check finds
    // nothing due and sets it again. Restarting it for every packet would
    // cost more than the packet.
    if (delayMs >= 0 && (!transferCheckTimer->isActive() || transferCheckTimer->remainingTime() > delayMs))
        transferCheckTimer->start(int(delayMs));
}

void KyJ1939SourcePrivate::onTransferCheckTimerTimeout()
{
    // No frame has set the clock for this call; with the old value, a transfer on a bus gone
    // silent would never look overdue.
    clock = q->getCurrentTimeStampInUs();
    checkTimeouts();
}

// --- answers (Node mode) ----------------------------------------------------

bool KyJ1939SourcePrivate::answers(const KyJ1939Transfer& transfer) const
{
    // Regeneration replays a recorded bus: nothing goes out. A transfer this
    // host opened (its RTS came back with 0x40) is answered by its receiver.
    return mode == KyJ1939Source::Node && !regenerating && !(transfer.flags & KyJ1939FrameData::FlagTransmitAck);
}

// The addresses are swapped, because the receiver of the transfer is the sender of the answer. The
// answer is not delivered from here, and a failed send only writes a log line: the transfer keeps
// its state and its deadline decides what follows.
void KyJ1939SourcePrivate::sendAnswer(const KyJ1939Transfer& transfer, const QByteArray& bytes, const char* failure)
{
    const qint64 t = clock;
    clock += 2;
    const KyReference<KyJ1939FrameData> frame(new KyJ1939FrameData(
        transfer.da, transfer.sa, transfer.priority, KyJ1939FrameData::PgnTpCm, bytes,
        KyJ1939FrameData::FlagExtendedId, t + 1, t));
    const KyReference<KyCANSource> canSource = q->getCANSource();
    if (!canSource || !canSource->sendSAEData(frame.data()))
        q->logMessage(QLatin1String(failure));
}

namespace {

// The PGN goes into bytes 6 to 8, low byte first, which is the layout transportedPgn reads: 0xFECA
// becomes 0xCA, 0xFE, 0x00.
QByteArray answerBytes(int b1, int b2, int b3, int b4, int b5, int pgn)
{
    const char bytes[8] = {char(b1), char(b2), char(b3), char(b4), char(b5), char(pgn & 0xFF),
                           char((pgn >> 8) & 0xFF), char((pgn >> 16) & 0xFF)};
    return QByteArray(bytes, 8);
}

} // namespace

// Grants no more packets than the transfer's window and the setting both allow: a window of 16
// with a setting of 8 gives 8. The transfer itself is not changed here; it starts receiving once
// this CTS comes back as a frame and handleTpCm processes it.
void KyJ1939SourcePrivate::sendCTS(const KyJ1939Transfer& transfer)
{
    sendAnswer(transfer,
               answerBytes(kCts, qMin(transfer.window, int(ctsPacketCount)), transfer.nextSequenceNumber, 0xFF, 0xFF,
                           transfer.pgn),
               "ERROR: failed to send TP_CM.CTS");
}

void KyJ1939SourcePrivate::sendEndOfMsgAck(const KyJ1939Transfer& transfer)
{
    // Called only when all the data is in, so this equals the announced size, as the acknowledge
    // check in handleTpCm demands. Low byte first, 1785 is sent as 0xF9, 0x06.
    const int n = transfer.data.size();
    sendAnswer(transfer, answerBytes(kEndOfMsgAck, n & 0xFF, (n >> 8) & 0xFF, transfer.packets, 0xFF, transfer.pgn),
               "ERROR: failed to send TP_CM.EndOfMsgAck");
}

// Called with reason 1 to refuse an RTS while another transfer is open, and with reason 3 after a
// time-out.
void KyJ1939SourcePrivate::sendConnAbort(const KyJ1939Transfer& transfer, int reason)
{
    sendAnswer(transfer, answerBytes(kConnAbort, reason, 0xFF, 0xFF, 0xFF, transfer.pgn),
               "ERROR: failed to send TP_CM.Conn_Abort");
}
