// The Kelo interface: configuration, open/close, the OUT double buffer,
// commands and replies (callers' threads); transfer callbacks, record
// dispatch and the clock records (USB event thread).
#include "kykelousbdevice.h"

#include "kykelocanchannel.h"
#include "kykeloflash.h"
#include "kykelolinchannel.h"
#include "kykelolog.h"
#include "kytimerbase.h"
#include "kyusbcontext.h"
#include "kyusbtransport.h"

#include <QtCore/QElapsedTimer>

#include <cstring>

using namespace KyKelo;

namespace {
const KyUSBTransport& usb()
{
    return KyUSBTransport::instance();
}
// A transfer that runs into these 60 seconds counts as idle, not as broken: onIn and onInterrupt
// submit theirs again, and onOut treats the buffer as finished.
constexpr int TransferTimeoutMs = 60000;
} // namespace

// Reads the configuration without opening the interface. When the descriptor cannot be read or
// lacks the needed interfaces, m_configOk is not set here and the reason is kept as the last
// error; open() then refuses to start.
KyKeloUSBDevice::KyKeloUSBDevice(KyKeloCANDriver* driver, KyUSBContext* driverContext, int index,
                                 libusb_device* usbDevice, const QString& name)
    : m_driver(driver),
      m_context(new KyUSBContext(driverContext, this)),
      m_index(index),
      m_usbDevice(usb().ref_device(usbDevice)),
      m_name(name)
{
    m_outBuffer[0] = new uint8_t[TransferSize];
    m_outBuffer[1] = new uint8_t[TransferSize];
    libusb_config_descriptor* config = nullptr;
    const int rc = usb().get_config_descriptor(m_usbDevice, 0, &config);
    if (rc < 0) {
        setUsbError(rc);
        qCCritical(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) get active configuration failed: ")
                        + getLastErrorString();
        return;
    }
    // Two interfaces are required because open() claims both: interface 0 carries the bulk
    // records, interface 1 the interrupt endpoint of the clock.
    if (config->bNumInterfaces < 2) {
        qCCritical(kyKelo) << "ERROR(KeloUSB): bNumInterfaces " << config->bNumInterfaces;
        setError(KyUSBContext::translateLibUSBErrorCode(LIBUSB_ERROR_NOT_FOUND));
    } else if (config->interface[0].num_altsetting < 1) {
        qCCritical(kyKelo) << "ERROR(KeloUSB): interface 0 -> num_altsetting " << config->interface[0].num_altsetting;
        setError(KyUSBContext::translateLibUSBErrorCode(LIBUSB_ERROR_NOT_FOUND));
    } else {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            qCDebug(kyKelo) << "end_point->bEndpointAddress" << Qt::hex << ep.bEndpointAddress;
            qCDebug(kyKelo) << "end_point->bmAttributes" << Qt::hex << ep.bmAttributes;
            // The low two bits of bmAttributes hold the transfer type, so the other bits are
            // masked off before comparing.
            if ((ep.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            // Bit 7 of an endpoint address is the direction: 0x81 would be taken as IN, 0x02 as
            // OUT. The first bulk endpoint of either direction wins, since an address that is
            // already set is not replaced.
            if ((ep.bEndpointAddress & 0x80) && !m_inEndpoint) {
                m_inEndpoint = ep.bEndpointAddress;
                m_maxIn = ep.wMaxPacketSize;
            } else if (!(ep.bEndpointAddress & 0x80) && !m_outEndpoint) {
                m_outEndpoint = ep.bEndpointAddress;
                m_maxOut = ep.wMaxPacketSize;
            }
        }
        qCDebug(kyKelo) << " -- in address: " << m_inEndpoint << " -- out address: " << m_outEndpoint;
        qCDebug(kyKelo) << " -- Max in: " << m_maxIn << " Max out: " << m_maxOut;
        if (config->interface[1].num_altsetting > 0) {
            const libusb_interface_descriptor& alt1 = config->interface[1].altsetting[0];
            qCDebug(kyKelo) << "Interface 1 bNumEndpoints" << alt1.bNumEndpoints;
            if (alt1.bNumEndpoints > 0) {
                m_interruptEndpoint = alt1.endpoint[0].bEndpointAddress;
                qCDebug(kyKelo) << "Intterrupt end-point address:" << m_interruptEndpoint;
            }
        }
        m_configOk = true;
    }
    usb().free_config_descriptor(config);
}

KyKeloUSBDevice::~KyKeloUSBDevice()
{
    // open() counts its callers, so one close() may not be enough. The transfers must have ended
    // before the buffers below are deleted, because their callbacks use this object.
    while (m_openCount.load() > 0)
        close();
    // Others may still hold references to channels obtained from getCANChannel() or
    // getLINChannel(), so the channels are told that the interface is going before the lists let
    // go of them.
    for (const auto& channel : qAsConst(m_canChannels))
        channel->forgetInterface();
    m_canChannels.clear();
    for (const auto& channel : qAsConst(m_linChannels))
        channel->forgetInterface();
    m_linChannels.clear();
    usb().unref_device(m_usbDevice);
    delete[] m_outBuffer[0];
    delete[] m_outBuffer[1];
}

void KyKeloUSBDevice::setError(const QString& text)
{
    QMutexLocker lock(&m_errorLock);
    m_lastError = text;
}

void KyKeloUSBDevice::setUsbError(int code)
{
    setError(KyUSBContext::translateLibUSBErrorCode(code));
    // This sets the flag for LIBUSB_ERROR_NO_DEVICE and clears it for other codes, so m_gone
    // reflects the latest error reported through here.
    m_gone.store(code == LIBUSB_ERROR_NO_DEVICE);
}

QString KyKeloUSBDevice::getLastErrorString() const
{
    QMutexLocker lock(&m_errorLock);
    return m_lastError;
}

int KyKeloUSBDevice::getCANChannelCount() const
{
    QMutexLocker lock(&m_channelsLock);
    return m_canChannels.size();
}

int KyKeloUSBDevice::getLINChannelCount() const
{
    QMutexLocker lock(&m_channelsLock);
    return m_linChannels.size();
}

KyReference<KyKeloCANChannel> KyKeloUSBDevice::getCANChannel(int index) const
{
    QMutexLocker lock(&m_channelsLock);
    if (index < 0 || index >= m_canChannels.size())
        return {};
    return m_canChannels.at(index);
}

KyReference<KyKeloLINChannel> KyKeloUSBDevice::getLINChannel(int index) const
{
    QMutexLocker lock(&m_channelsLock);
    if (index < 0 || index >= m_linChannels.size())
        return {};
    return m_linChannels.at(index);
}

// ---- open and close ----------------------------------------------------------

void KyKeloUSBDevice::drainUntil(std::atomic<int>& flag, bool alsoOut)
{
    for (;;) {
        bool outIdle = true;
        if (alsoOut) {
            // The lock is held just for this look: handleEvents() below may run onOut() on this
            // same thread, which takes m_outLock itself and would otherwise deadlock.
            QMutexLocker lock(&m_outLock);
            outIdle = m_fillIndex == -1;
        }
        if (flag.load() && outIdle)
            return;
        int completed = 0;
        // A wait of 100 ms at most, so the flag is looked at again even if another thread handled
        // the event that set it.
        timeval timeout{0, 100000};
        if (!m_context->handleEvents(timeout, completed))
            return;
    }
}

// stage: 1 handle open, 2 interface 0 claimed, 3 both claimed, 4 transfers
// allocated, 5 IN submitted.
void KyKeloUSBDevice::undoOpen(int stage)
{
    // The IN transfer still belongs to libusb after the cancel request, so its callback has to run
    // before the transfer may be freed. open() has set the count to 0 by then, which makes onIn()
    // set m_inDone without submitting again.
    if (stage >= 5) {
        usb().cancel_transfer(m_inTransfer);
        drainUntil(m_inDone, false);
    }
    if (stage >= 4) {
        for (libusb_transfer*& t : {std::ref(m_inTransfer), std::ref(m_interruptTransfer), std::ref(m_outTransfer[0]),
                                    std::ref(m_outTransfer[1])}) {
            // Stage 4 is also used when an allocation failed, so some of the four pointers may be
            // null.
            if (t)
                usb().free_transfer(t);
            t = nullptr;
        }
    }
    if (stage >= 3)
        usb().release_interface(m_handle, 1);
    if (stage >= 2)
        usb().release_interface(m_handle, 0);
    if (stage >= 1) {
        usb().close(m_handle);
        m_handle = nullptr;
    }
}

bool KyKeloUSBDevice::open()
{
    // Counted open: the first caller sets up the handle, interfaces, transfers and event handling,
    // later ones just raise the count. Each successful call needs its own close(). m_openLock
    // keeps a second caller out until the first has finished or undone its setup.
    QMutexLocker lock(&m_openLock);
    if (m_openCount.load() > 0) {
        m_openCount.fetch_add(1);
        return true;
    }
    if (!m_configOk)
        return false;
    int rc = usb().open(m_usbDevice, &m_handle);
    if (rc < 0) {
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) open failed: ") + getLastErrorString();
        m_handle = nullptr;
        return false;
    }
    rc = usb().claim_interface(m_handle, 0);
    if (rc < 0) {
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) claim interface[0] failed: ") + getLastErrorString();
        undoOpen(1);
        return false;
    }
    rc = usb().claim_interface(m_handle, 1);
    if (rc < 0) {
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) claim interface[1] failed: ") + getLastErrorString();
        undoOpen(2);
        return false;
    }
    m_inTransfer = usb().alloc_transfer(0);
    m_interruptTransfer = usb().alloc_transfer(0);
    m_outTransfer[0] = usb().alloc_transfer(0);
    m_outTransfer[1] = usb().alloc_transfer(0);
    if (!m_inTransfer || !m_interruptTransfer || !m_outTransfer[0] || !m_outTransfer[1]) {
        qCDebug(kyKelo) << "ERROR(KeloUSB) failed to allocate bulk in/out transfers";
        setError(KyUSBContext::translateLibUSBErrorCode(LIBUSB_ERROR_NO_MEM));
        m_gone.store(false);
        undoOpen(4);
        return false;
    }
    // The IN and interrupt transfers are filled once per open and then submitted again by their
    // own callbacks. The OUT transfers are filled later, by initOutTransfer(), when the first
    // record is queued.
    libusb_fill_bulk_transfer(m_inTransfer, m_handle, m_inEndpoint, m_inBuffer, TransferSize, inCallback, this,
                              TransferTimeoutMs);
    libusb_fill_interrupt_transfer(m_interruptTransfer, m_handle, m_interruptEndpoint, m_interruptBuffer,
                                   sizeof(m_interruptBuffer), interruptCallback, this, TransferTimeoutMs);
    {
        // Marks the OUT side idle, so the first queueRecord() initialises both OUT transfers with
        // the new handle.
        QMutexLocker out(&m_outLock);
        m_fillIndex = -1;
        m_outLength[0] = m_outLength[1] = 0;
    }
    m_inDone.store(0);
    m_interruptDone.store(0);
    // Callbacks act while the count is above 0; transfers complete only on
    // the event thread started below or on a draining thread.
    m_openCount.store(1);
    rc = usb().submit_transfer(m_inTransfer);
    if (rc < 0) {
        // Nothing was submitted, so no callback will come to set the flags; they are set by hand
        // and stage 4 frees the transfers without draining.
        m_openCount.store(0);
        m_inDone.store(1);
        m_interruptDone.store(1);
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) failed to submit bulk transfer: ")
                        + getLastErrorString();
        undoOpen(4);
        return false;
    }
    rc = usb().submit_transfer(m_interruptTransfer);
    if (rc < 0) {
        m_openCount.store(0);
        m_interruptDone.store(1);
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) failed to submit interrupt transfer: ")
                        + getLastErrorString();
        // The IN transfer is already running at this point, hence stage 5, which cancels and
        // drains it first.
        undoOpen(5);
        return false;
    }
    // Event handling must run before startClock(), whose reply arrives through onIn(). If the
    // clock does not start, that is logged and open() still succeeds.
    m_context->startRef();
    lock.unlock();
    startClock();
    return true;
}

bool KyKeloUSBDevice::close()
{
    QMutexLocker lock(&m_openLock);
    const int count = m_openCount.load();
    if (count <= 0)
        return true;
    // Must come before the count drops: queueRecord() refuses records once the count is 0, and the
    // reply still needs a running IN transfer.
    if (count == 1)
        stopClock();
    // From 0 on, the callbacks set their done flags instead of submitting again, so the cancel
    // requests below end the transfers for good.
    m_openCount.fetch_sub(1);
    if (count != 1)
        return true;
    usb().cancel_transfer(m_inTransfer);
    usb().cancel_transfer(m_interruptTransfer);
    {
        QMutexLocker out(&m_outLock);
        // A length above 0 marks a buffer in flight or one still collecting. Cancelling a transfer
        // that was not submitted just returns an error from libusb, which is ignored here.
        for (int i = 0; i < 2; ++i)
            if (m_outLength[i] > 0)
                usb().cancel_transfer(m_outTransfer[i]);
        // Threads waiting in queueRecord() for a free buffer wake up, see the count at 0 and give
        // up with an error.
        m_outCondition.wakeAll();
    }
    // The callbacks have to be finished before the transfers are freed: first IN together with
    // OUT, then the interrupt transfer.
    drainUntil(m_inDone, true);
    drainUntil(m_interruptDone, false);
    for (libusb_transfer*& t : {std::ref(m_inTransfer), std::ref(m_interruptTransfer), std::ref(m_outTransfer[0]),
                                std::ref(m_outTransfer[1])}) {
        usb().free_transfer(t);
        t = nullptr;
    }
    usb().release_interface(m_handle, 0);
    usb().release_interface(m_handle, 1);
    usb().close(m_handle);
    m_handle = nullptr;
    m_context->stopUnRef();
    return true;
}

// ---- OUT double buffer ---------------------------------------------------------

void KyKeloUSBDevice::initOutTransfer(int i)
{
    // Filled with length 0 because the real length is known at submission, where submitOut() sets
    // it. Called with m_outLock held and no OUT transfer in flight.
    libusb_fill_bulk_transfer(m_outTransfer[i], m_handle, m_outEndpoint, m_outBuffer[i], 0, outCallback, this,
                              TransferTimeoutMs);
    m_outLength[i] = 0;
}

// The caller holds m_outLock. After a successful submission the buffer belongs to libusb until
// onOut() resets its length.
bool KyKeloUSBDevice::submitOut(int i)
{
    m_outTransfer[i]->length = m_outLength[i];
    const int rc = usb().submit_transfer(m_outTransfer[i]);
    if (rc < 0) {
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) failed to submit bulk transfer: ")
                        + getLastErrorString();
        return false;
    }
    return true;
}

// m_fillIndex tells the state: -1 means nothing is in flight, 0 or 1 names the buffer that
// collects records while the other is in flight. From idle, the first record goes into buffer 0
// and is submitted at once, and m_fillIndex becomes 1. Further records gather in buffer 1 until
// onOut() reports buffer 0 finished, sends buffer 1 as one transfer and makes 0 the collecting
// one.
bool KyKeloUSBDevice::queueRecord(const Record& record, int timeoutInMs)
{
    // Under m_outLock (callers hold it).
    if (m_openCount.load() <= 0 || !m_outTransfer[0]) {
        setError(QStringLiteral("Kelo device is not open"));
        return false;
    }
    int current;
    if (m_fillIndex == -1) {
        initOutTransfer(0);
        initOutTransfer(1);
        current = 0;
    } else {
        current = m_fillIndex;
        // Keeps a transfer shorter than TransferSize: if that size is a multiple of 32, the last
        // record slot stays unused.
        if (m_outLength[current] + RecordSize > TransferSize - 1) {
            qCDebug(kyKelo) << "KeloUSB: Wait for next bulk transfer";
            current = 1 - current;
            // The collecting buffer is full, so the choice moves to the one in flight. When that
            // one finishes, onOut() submits the full buffer and sets m_fillIndex to this same
            // value, after which the record fits in.
            m_fillIndex = current;
            QElapsedTimer timer;
            timer.start();
            while (m_outLength[current] > 0 && m_fillIndex != -1) {
                // The time already spent is deducted on every round, so several wake-ups together
                // do not wait longer than timeoutInMs.
                const qint64 left = timeoutInMs - timer.elapsed();
                m_outDone = false;
                if (left <= 0 || !m_outCondition.wait(&m_outLock, quint64(left))) {
                    if (m_outLength[current] > 0 && m_fillIndex != -1) {
                        setError(QStringLiteral("Timeout, TX buffer overflow"));
                        return false;
                    }
                }
                // close() may have run while the wait had released m_outLock; its transfers must
                // not be given new records.
                if (m_openCount.load() <= 0) {
                    setError(QStringLiteral("Kelo device is not open"));
                    return false;
                }
            }
            // During the wait the OUT side can have gone idle, for instance because onOut() could
            // not submit the full buffer. Both buffers then start afresh and the record is
            // submitted directly.
            if (m_fillIndex == -1) {
                initOutTransfer(0);
                initOutTransfer(1);
                current = 0;
            }
        }
    }
    std::memcpy(m_outBuffer[current] + m_outLength[current], record.b, RecordSize);
    m_outLength[current] += RecordSize;
    if (m_fillIndex != -1)
        return true; // the other one is in flight; its callback sends this one
    if (!submitOut(current)) {
        // Back to idle, so the rejected record is not sent along with a later one.
        m_outLength[current] = 0;
        m_fillIndex = -1;
        return false;
    }
    m_fillIndex = 1 - current;
    return true;
}

bool KyKeloUSBDevice::sendRecord(Record record, int timeoutInMs)
{
    QMutexLocker lock(&m_outLock);
    // Stamped under m_outLock, so two threads cannot get the same number and the numbers follow
    // the order in the buffer. The record holds one byte of it: after 255 comes 0.
    record.b[1] = m_sequence++;
    return queueRecord(record, timeoutInMs);
}

// Unlike sendRecord(), leaves byte 1 as the caller built it and does not use up a sequence number.
bool KyKeloUSBDevice::sendFrameRecord(const Record& record, int timeoutInMs)
{
    QMutexLocker lock(&m_outLock);
    return queueRecord(record, timeoutInMs);
}

void KyKeloUSBDevice::outCallback(libusb_transfer* transfer)
{
    static_cast<KyKeloUSBDevice*>(transfer->user_data)->onOut(transfer);
}

// Runs on the thread that handles USB events. It frees the finished buffer and, while the
// interface is open, sends the records collected meanwhile in the other one, then wakes a thread
// waiting for room.
void KyKeloUSBDevice::onOut(libusb_transfer* transfer)
{
    QMutexLocker lock(&m_outLock);
    m_outDone = true;
    const int finished = transfer == m_outTransfer[0] ? 0 : 1;
    m_outLength[finished] = 0;
    const int status = transfer->status;
    // Closing: records still collected in the other buffer are not sent, and -1 is what
    // drainUntil() waits for in close().
    if (m_openCount.load() <= 0) {
        m_fillIndex = -1;
    } else if (status == LIBUSB_TRANSFER_COMPLETED || status == LIBUSB_TRANSFER_TIMED_OUT
               || status == LIBUSB_TRANSFER_CANCELLED) {
        const int other = 1 - finished;
        if (m_outLength[other] > 0) {
            // The buffers swap roles: the collected one is now in flight, the finished one
            // collects. If submission fails, -1 makes the next queueRecord() reset both lengths.
            if (submitOut(other))
                m_fillIndex = finished;
            else
                m_fillIndex = -1;
        } else {
            m_fillIndex = -1;
        }
    } else {
        qCCritical(kyKelo) << "ERROR(KeloUSB) unexcepted transfer status: " << status;
        m_fillIndex = -1;
    }
    m_outCondition.wakeOne();
}

// ---- commands ----------------------------------------------------------------------

bool KyKeloUSBDevice::request(const Record& record, Record& reply)
{
    QMutexLocker requestLock(&m_requestLock);
    {
        // The slot is prepared before sending, as the reply can arrive before sendRecord()
        // returns. A reply names its command in byte 2: after CmdStartClock, a Reply record (0x04)
        // with 0x0E there is accepted.
        QMutexLocker lock(&m_replyLock);
        m_gotReply = false;
        m_replyBuffer = &reply;
        m_expectedReply = record.b[0];
    }
    if (!sendRecord(record, CommandQueueTimeoutMs)) {
        QMutexLocker lock(&m_replyLock);
        m_replyBuffer = nullptr;
        m_expectedReply = -1;
        return false;
    }
    QMutexLocker lock(&m_replyLock);
    while (!m_gotReply) {
        // The second test covers a reply that arrived just as the wait timed out; it still counts.
        if (!m_replyCondition.wait(&m_replyLock, ReplyTimeoutMs) && !m_gotReply) {
            setError(QStringLiteral("Timeout waiting for reply"));
            break;
        }
    }
    // Cleared under m_replyLock before returning: a late reply would otherwise be copied into a
    // caller's record that no longer exists.
    m_replyBuffer = nullptr;
    m_expectedReply = -1;
    return m_gotReply;
}

#ifdef KY_KELO_FLASH_COMMANDS
namespace {
// The interface's flash address of a page: region × 65536 + 16-bit address.
QString flashAddressText(quint16 region, quint16 pageAddress)
{
    // Region 2 with page address 0x0400 gives 0x20400.
    return QStringLiteral("0x") + QString::number(quint32(region) << 16 | pageAddress, 16);
}
} // namespace

bool KyKeloUSBDevice::startFirmwareUpdate()
{
    if (!isOpenNow()) {
        setError(QStringLiteral("device not open"));
        return false;
    }
    Record cmd = command(CmdStartFirmware);
    cmd.put16(2, KyKeloFlash::StartCode);
    Record reply;
    if (!request(cmd, reply)) {
        qCCritical(kyKelo).noquote().nospace() << "ERROR(KeloUSB) failed to start FW udpate: " << getLastErrorString();
        return false;
    }
    // Stopped after the start was accepted, so a failed start leaves the clock as it was.
    // finishFirmwareUpdate() can start it again.
    stopClock();
    return true;
}

bool KyKeloUSBDevice::eraseFlashPage(quint16 region, quint16 pageAddress)
{
    Record cmd = command(CmdEraseFlashPage);
    cmd.put16(2, region);
    cmd.put16(4, pageAddress);
    Record reply;
    if (!request(cmd, reply)) {
        qCCritical(kyKelo).noquote().nospace() << "ERROR(KeloUSB) failed to erase flash-page @ "
                                               << flashAddressText(region, pageAddress) << ": " << getLastErrorString();
        return false;
    }
    return true;
}

// Sends the page in chunks that carry just their offset (bytes 2-3) and data from byte 4, each
// confirmed by a reply. The final command then names the region and page address the buffered page
// is for.
bool KyKeloUSBDevice::writeFlashPage(quint16 region, quint16 pageAddress, const uint8_t* page)
{
    using namespace KyKeloFlash;
    Record reply;
    for (int offset = 0; offset < PageSize;) {
        // The chunks must end exactly at PageSize, with 8 bytes for the last one, or the copy
        // would read past the page. WriteChunk can be at most 28, as 4 of the 32 record bytes
        // precede the data.
        const int n = offset < PageSize - 8 ? WriteChunk : 8;
        Record chunk = command(CmdWritePageChunk);
        chunk.put16(2, uint16_t(offset));
        std::memcpy(chunk.b + 4, page + offset, size_t(n));
        if (!request(chunk, reply)) {
            qCCritical(kyKelo).noquote().nospace() << "ERROR(KeloUSB) failed to write to page buffer for @ "
                                                   << flashAddressText(region, pageAddress) << ": "
                                                   << getLastErrorString();
            return false;
        }
        offset += n;
    }
    Record cmd = command(CmdWriteFlashPage);
    cmd.put16(2, region);
    cmd.put16(4, pageAddress);
    if (!request(cmd, reply)) {
        qCCritical(kyKelo).noquote().nospace() << "ERROR(KeloUSB) failed to write to flash page @ "
                                               << flashAddressText(region, pageAddress) << ": " << getLastErrorString();
        return false;
    }
    return true;
}

// Selects the page with one command, then fetches it chunk by chunk. The chunks go through
// sendRecord() rather than request(), because the answer is a FlashChunk record and not a Reply;
// dispatchInRecords() puts it into m_flashRecord.
bool KyKeloUSBDevice::readFlashPage(quint16 region, quint16 pageAddress, uint8_t* page)
{
    using namespace KyKeloFlash;
    Record cmd = command(CmdReadFlashPage);
    cmd.put16(2, region);
    cmd.put16(4, pageAddress);
    Record reply;
    // Every failure names the page: a verification that stops must say where.
    const auto failed = [&]() {
        qCCritical(kyKelo).noquote().nospace() << "ERROR(KeloUSB) failed to read flash-page @ "
                                               << flashAddressText(region, pageAddress) << ": " << getLastErrorString();
        return false;
    };
    if (!request(cmd, reply))
        return failed();
    for (int offset = 0; offset < PageSize;) {
        const int n = offset < PageSize - 16 ? ReadChunk : 16;
        QMutexLocker lock(&m_flashLock);
        // Reset under m_flashLock before the chunk is asked for, so an answer that comes quickly
        // cannot be wiped out and then waited for in vain.
        m_flashArrived = false;
        Record chunk = command(FlashChunk);
        chunk.put16(2, uint16_t(offset));
        if (!sendRecord(chunk, CommandQueueTimeoutMs))
            return failed();
        while (!m_flashArrived) {
            if (!m_flashCondition.wait(&m_flashLock, ReplyTimeoutMs) && !m_flashArrived) {
                setError(QStringLiteral("Timeout waiting for reply"));
                return failed();
            }
        }
        // Copied with m_flashLock still held, so the event thread cannot overwrite the record. The
        // data starts at byte 2 here, not at 4 as when writing, which limits ReadChunk to 30.
        std::memcpy(page + offset, m_flashRecord.b + 2, size_t(n));
        offset += n;
    }
    return true;
}

bool KyKeloUSBDevice::finishFirmwareUpdate(quint16 completionCode, quint16 first, quint16 second)
{
    if (!isOpenNow()) {
        setError(QStringLiteral("device not open"));
        return false;
    }
    Record cmd = command(CmdFinishFirmware);
    cmd.put16(2, completionCode);
    cmd.put16(4, first);
    cmd.put16(6, second);
    Record reply;
    if (!request(cmd, reply)) {
        qCCritical(kyKelo).noquote().nospace() << "ERROR(KeloUSB) failed to finish FW udpate: " << getLastErrorString();
        return false;
    }
    // A restart also calibrates the host offset anew. With FirmwareCompletionCode the clock stays
    // stopped.
    if (completionCode != KyKeloFlash::FirmwareCompletionCode)
        startClock(); // a parameter page leaves the interface running
    return true;
}
#endif

void KyKeloUSBDevice::startClock()
{
    qCDebug(kyKelo) << "Sending Start-Clock INT cmd";
    Record reply;
    if (request(command(CmdStartClock), reply)) {
        // First estimate of the host time at device time 0, taken when the reply arrives.
        // processClockRecord() corrects it with the average of the next five clock records.
        m_hostOffset.store(KyTimerBase::getCurrentTimeInUs());
        m_accumulator = 0;
        m_usbOverflowCount.store(0);
        // Stored last, so when the event thread sees the new count, the offset and the sum are
        // already reset. The value must match the divisor in processClockRecord().
        m_clockCountdown.store(5);
    } else {
        qCCritical(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB): failed to start clock INT")
                        << getLastErrorString();
    }
}

void KyKeloUSBDevice::stopClock()
{
    qCDebug(kyKelo) << "Sending Stop-Clock INT cmd";
    Record reply;
    if (!request(command(CmdStopClock), reply))
        qCCritical(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB): failed to stop clock INT")
                        << getLastErrorString();
}

// Resets the interface, reads its data and builds new channel lists. It opens the interface for
// its own use and every later exit closes it again; if it was open before, just the count goes up
// and down.
bool KyKeloUSBDevice::readDeviceInfo()
{
    if (!open())
        return false;
    qCDebug(kyKelo) << "Sending reset";
    Record reply;
    if (!request(command(CmdReset), reply)) {
        qCCritical(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB): failed to reset device ")
                        << getLastErrorString();
        close();
        return false;
    }
    if (!request(command(CmdDeviceInfo), reply)) {
        qCCritical(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB): failed to retrieve device info")
                        << getLastErrorString();
        close();
        return false;
    }
    const DeviceInfo info = KyKelo::readDeviceInfo(reply);
    qCDebug(kyKelo) << "Kelo Capabilities:" << Qt::hex << info.capabilities;
    qCDebug(kyKelo) << "       fw_version:" << Qt::hex << info.firmwareVersion;
    qCDebug(kyKelo) << "        serial-nr:" << Qt::hex << info.serialNumber;
    qCDebug(kyKelo) << "          clock @:" << double(info.clockKHz) / 1000.0 << "Mhz";
    qCDebug(kyKelo) << "CAN channel count:" << info.canChannels;
    qCDebug(kyKelo) << "LIN channel count:" << info.linChannels;
    m_clockKHz = info.clockKHz;
    m_serial = info.serialNumber;
    m_firmwareVersion = info.firmwareVersion;
    QList<KyReference<KyKeloCANChannel>> channels;
    for (int i = 0; i < info.canChannels; ++i)
        channels << KyReference<KyKeloCANChannel>(new KyKeloCANChannel(i, this));
    // Listed from the last LIN channel down, numbered 1, 2, ... in that order.
    QList<KyReference<KyKeloLINChannel>> lin;
    // With two LIN channels, hardware channel 1 comes first as number 1 and hardware channel 0
    // second as number 2. dispatchInRecords() relies on this order when it looks up entry 1 - hw.
    for (int hw = info.linChannels - 1, number = 1; hw >= 0; --hw, ++number)
        lin << KyReference<KyKeloLINChannel>(new KyKeloLINChannel(hw, number, this));
    {
        // The event thread handles the clock's records meanwhile.
        QMutexLocker lock(&m_channelsLock);
        // After the swap the local lists hold the old channels, which can then be told outside the
        // lock.
        std::swap(m_canChannels, channels);
        std::swap(m_linChannels, lin);
    }
    // The lists replaced: their channels no longer belong to this interface.
    for (const auto& old : qAsConst(channels))
        old->forgetInterface();
    for (const auto& old : qAsConst(lin))
        old->forgetInterface();
    close();
    return true;
}

// ---- IN side (event thread) -----------------------------------------------------------

void KyKeloUSBDevice::inCallback(libusb_transfer* transfer)
{
    static_cast<KyKeloUSBDevice*>(transfer->user_data)->onIn(transfer);
}

void KyKeloUSBDevice::onIn(libusb_transfer* transfer)
{
    if (m_openCount.load() <= 0) {
        m_inDone.store(1);
        return;
    }
    const int status = transfer->status;
    // The records are handled before the transfer is submitted again, because the next transfer
    // writes into the same buffer.
    if (status == LIBUSB_TRANSFER_COMPLETED)
        dispatchInRecords(transfer->buffer, transfer->actual_length);
    else if (status == LIBUSB_TRANSFER_CANCELLED)
        qCDebug(kyKelo) << " --- in bulk transfer was canceled";
    // Statuses above CANCELLED are stall, no device and overflow. These and ERROR end the IN side,
    // while a timeout falls through to the new submission below.
    if (status == LIBUSB_TRANSFER_ERROR || status > LIBUSB_TRANSFER_CANCELLED) {
        qCCritical(kyKelo) << "ERROR(KeloUSB) unexcepted IN-bulk transfer status: " << status;
        if (status == LIBUSB_TRANSFER_NO_DEVICE)
            m_gone.store(true);
        m_inDone.store(1);
        return;
    }
    // Looked at a second time because close() may have lowered the count while the records were
    // being handled.
    if (m_openCount.load() <= 0 || status == LIBUSB_TRANSFER_CANCELLED) {
        m_inDone.store(1);
        return;
    }
    const int rc = usb().submit_transfer(transfer);
    if (rc < 0) {
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) failed to submit IN-bulk transfer: ")
                        + getLastErrorString();
        m_inDone.store(1);
    }
}

void KyKeloUSBDevice::interruptCallback(libusb_transfer* transfer)
{
    static_cast<KyKeloUSBDevice*>(transfer->user_data)->onInterrupt(transfer);
}

void KyKeloUSBDevice::onInterrupt(libusb_transfer* transfer)
{
    if (m_openCount.load() <= 0) {
        m_interruptDone.store(1);
        return;
    }
    const int status = transfer->status;
    // A shorter transfer is skipped, since readClockRecord() takes 16 bytes; the transfer is still
    // submitted again.
    if (status == LIBUSB_TRANSFER_COMPLETED && transfer->actual_length >= ClockRecordSize)
        processClockRecord(transfer->buffer);
    else if (status == LIBUSB_TRANSFER_CANCELLED)
        qCDebug(kyKelo) << " --- in interrupt transfer was canceled";
    if (status == LIBUSB_TRANSFER_ERROR || status > LIBUSB_TRANSFER_CANCELLED) {
        qCCritical(kyKelo) << "ERROR(KeloUSB) unexcepted interrupt transfer status: " << status;
        m_interruptDone.store(1);
        return;
    }
    if (m_openCount.load() <= 0 || status == LIBUSB_TRANSFER_CANCELLED) {
        m_interruptDone.store(1);
        return;
    }
    const int rc = usb().submit_transfer(transfer);
    if (rc < 0) {
        setUsbError(rc);
        qCDebug(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) failed to submit bulk transfer: ")
                        + getLastErrorString();
        m_interruptDone.store(1);
    }
}

void KyKeloUSBDevice::dispatchInRecords(const uint8_t* buffer, int length)
{
    // Working on copies keeps m_channelsLock free while the channel handlers run, and the
    // references keep the channels alive if readDeviceInfo() replaces the lists meanwhile.
    QList<KyReference<KyKeloCANChannel>> can;
    QList<KyReference<KyKeloLINChannel>> lin;
    {
        QMutexLocker lock(&m_channelsLock);
        can = m_canChannels;
        lin = m_linChannels;
    }
    const int channels = can.size();
    // One transfer can hold several records; an incomplete one at the end is ignored. With 70
    // bytes, the records at 0 and 32 are handled and the last 6 bytes dropped.
    for (int at = 0; at + RecordSize <= length; at += RecordSize) {
        const uint8_t* r = buffer + at;
        switch (r[0]) {
        case DebugText: {
            Record rec;
            std::memcpy(rec.b, r, RecordSize);
            char text[31];
            readDebugText(rec, text);
            qCDebug(kyKelo).noquote() << QStringLiteral("KeloDBG: ") + QString::fromLatin1(text);
            break;
        }
        case TxAck:
            // The channel number sits in a different byte depending on the type: 13 here, 21 for
            // classic frames, 31 for the first FD record, 3 for the second and third. It comes
            // from the interface, so it is checked against the list before use.
            if (r[13] < channels)
                can.at(r[13])->onTxAck(r);
            break;
        case RxClassic:
            if (r[21] < channels)
                can.at(r[21])->onClassicFrame(r);
            break;
        case RxFd1:
            if (r[31] < channels)
                can.at(r[31])->onFDFramePart1(r);
            break;
        case RxFd2:
            if (r[3] < channels)
                can.at(r[3])->onFDFramePart2(r);
            break;
        case RxFd3:
            if (r[3] < channels)
                can.at(r[3])->onFDFramePart3(r);
            break;
        case Reply: {
            QMutexLocker lock(&m_replyLock);
            // Replies nobody waits for, or for another command than the pending one, are dropped.
            if (m_replyBuffer && r[2] == m_expectedReply) {
                std::memcpy(m_replyBuffer->b, r, RecordSize);
                m_gotReply = true;
                m_replyCondition.wakeOne();
            }
            break;
        }
        case LinTxDone:
        case LinFrame: {
            // Routed only on interfaces with exactly two LIN channels: list
            // entry 1 is LIN channel 0, entry 0 LIN channel 1.
            const int hw = r[0] == LinTxDone ? r[20] : r[31];
            if (lin.size() != 2 || hw > 1)
                break;
            KyKeloLINChannel* channel = lin.at(1 - hw).data();
            if (r[0] == LinTxDone)
                channel->onTransmitDone(r);
            else
                channel->onFrame(r);
            break;
        }
        case FlashChunk: {
            QMutexLocker lock(&m_flashLock);
            std::memcpy(m_flashRecord.b, r, RecordSize);
            m_flashArrived = true;
            m_flashCondition.wakeOne();
            break;
        }
        default:
            break;
        }
    }
}

// Relates the device clock to host time. The first five records after startClock() go into the
// offset and do not reach the channels; later ones are passed on with their drift.
void KyKeloUSBDevice::processClockRecord(const uint8_t* bytes16)
{
    const ClockRecord c = readClockRecord(bytes16);
    // Zero ticks per microsecond would divide by zero below.
    if (!c.valid || c.ticksPerUs == 0)
        return;
    m_usbOverflowCount.fetch_add(c.overflows);
    // Whole microseconds: 24,000,000 ticks at 24 per microsecond give 1,000,000.
    const qint64 deviceUs = qint64(c.ticks / c.ticksPerUs);
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    int countdown = m_clockCountdown.load();
    if (countdown > 0) {
        // Adds how far the projected device time runs ahead of the host. With offset 1,000,000,
        // device time 500 and host time 1,000,300, this adds 200.
        m_accumulator += deviceUs + m_hostOffset.load() - now;
        m_clockCountdown.store(--countdown);
        if (countdown == 0) {
            // Five records of 200 sum to 1000 and average 200; the offset drops from 1,000,000 to
            // 999,800, and 500 + 999,800 then matches the host time 1,000,300.
            m_accumulator = m_accumulator / 5;
            qCDebug(kyKelo) << "Avg drift:" << m_accumulator;
            m_hostOffset.fetch_sub(m_accumulator);
        }
        return;
    }
    // Positive when the device clock is ahead of the host. The offset is not adjusted here; the
    // channels receive the drift with the device time.
    const qint64 drift = deviceUs + m_hostOffset.load() - now;
    QList<KyReference<KyKeloCANChannel>> channels;
    {
        QMutexLocker lock(&m_channelsLock);
        channels = m_canChannels;
    }
    for (const auto& channel : qAsConst(channels))
        channel->onClockRecord(deviceUs, drift);
}
