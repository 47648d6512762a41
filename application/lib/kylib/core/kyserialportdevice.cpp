/*
 * Runs a tty as a sequential QIODevice over a non-blocking descriptor. Settings are only stored by
 * the setters; open() locks the port, applies them and reads them back to see what the driver
 * took. Input enters a fixed buffer during waitForReadyRead(), and reads are served from that
 * buffer alone. Output is one pending block, moved on by the write itself, by the wait calls and
 * by a notifier where an event dispatcher exists. close() gives unsent bytes a bounded time before
 * the descriptor goes.
 */
#include "kyserialportdevice.h"

#include "kyliblog.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString withCode(const char* text, int code)
{
    return QString::fromLatin1(text).arg(code);
}

// B0 marks a rate that is not supported. open() must refuse it before tcsetattr(), because termios
// takes B0 as a request to hang up.
speed_t speedFor(qint32 baudRate)
{
    switch (baudRate) {
    case KySerialPortDevice::Baud2400: return B2400;
    case KySerialPortDevice::Baud4800: return B4800;
    case KySerialPortDevice::Baud9600: return B9600;
    case KySerialPortDevice::Baud19200: return B19200;
    case KySerialPortDevice::Baud38400: return B38400;
    case KySerialPortDevice::Baud57600: return B57600;
    case KySerialPortDevice::Baud115200: return B115200;
    default: return B0; // 1200 too, although an enumerator
    }
}

// Milliseconds left of a wait of msecs (negative: no limit) begun at timer.
int remaining(const QElapsedTimer& timer, int msecs)
{
    // A limit that has run out gives 0, never a negative number, which poll() would take as no
    // limit: 500 ms with 200 elapsed leaves 300, with 700 elapsed 0.
    if (msecs < 0)
        return -1;
    return int(std::max<qint64>(0, msecs - timer.elapsed()));
}

// poll() for events on fd, restarted after signals; the poll result.
int pollFor(int fd, short events, int msecs, short* revents)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is computed again for each attempt, so repeated signals cannot stretch the
        // wait.
        const int r = ::poll(&p, 1, remaining(timer, msecs));
        if (r < 0 && errno == EINTR)
            continue;
        *revents = p.revents;
        return r;
    }
}

} // namespace

KySerialPortDevice::KySerialPortDevice(const QString& portName, QObject* parent)
    : QIODevice(parent), m_portName(portName)
{
}

// Can block for as long as close() does while bytes are pending.
KySerialPortDevice::~KySerialPortDevice()
{
    close();
}

QString KySerialPortDevice::portName() const
{
    return m_portName;
}

// Only one rate for both directions is accepted. Its value is not checked until open() looks it
// up.
bool KySerialPortDevice::setBaudRate(qint32 baudRate, Directions directions)
{
    if (directions != AllDirections) {
        setErrorString(QStringLiteral("Custom baud rate direction is unsupported"));
        return false;
    }
    m_baudRate = baudRate;
    return true;
}

bool KySerialPortDevice::setDataBits(DataBits dataBits)
{
    m_dataBits = dataBits;
    return true;
}

bool KySerialPortDevice::setParity(Parity parity)
{
    m_parity = parity;
    return true;
}

// Takes any value; open() then accepts only OneStop and TwoStop.
bool KySerialPortDevice::setStopBits(StopBits stopBits)
{
    m_stopBits = stopBits;
    return true;
}

// A value other than hardware or software control makes open() switch both kinds off.
bool KySerialPortDevice::setFlowControl(FlowControl flowControl)
{
    m_flowControl = flowControl;
    return true;
}

// Sets what four of the setters set, without their checks, and leaves flow control as it was. An
// open port keeps its settings until it is opened again.
void KySerialPortDevice::configurePort(qint32 baudRate, DataBits dataBits, Parity parity, StopBits stopBits)
{
    m_baudRate = baudRate;
    m_dataBits = dataBits;
    m_parity = parity;
    m_stopBits = stopBits;
}

qint32 KySerialPortDevice::baudRate(Directions directions) const
{
    Q_UNUSED(directions);
    return m_baudRate;
}

KySerialPortDevice::DataBits KySerialPortDevice::dataBits() const
{
    return m_dataBits;
}

KySerialPortDevice::Parity KySerialPortDevice::parity() const
{
    return m_parity;
}

KySerialPortDevice::StopBits KySerialPortDevice::stopBits() const
{
    return m_stopBits;
}

KySerialPortDevice::FlowControl KySerialPortDevice::flowControl() const
{
    return m_flowControl;
}

bool KySerialPortDevice::isSequential() const
{
    return true;
}

// Shared exit for every failure after the first check in open(). The text is built beforehand, so
// closing the descriptor cannot disturb the error number in it. Exclusive mode is undone too if it
// was already set.
bool KySerialPortDevice::failOpen(const QString& text, int error)
{
    Q_UNUSED(error);
    closeDescriptor();
    setErrorString(text);
    return false;
}

// May be called repeatedly. Exclusive mode has to be given up first, since the ioctl needs the
// descriptor still open.
void KySerialPortDevice::closeDescriptor()
{
    if (m_fd < 0)
        return;
    // Exclusive mode stays with the tty, not with this descriptor.
    if (m_exclusive)
        ::ioctl(m_fd, TIOCNXCL);
    m_exclusive = false;
    ::close(m_fd); // releases the lock
    m_fd = -1;
}

bool KySerialPortDevice::open(OpenMode mode)
{
    if (m_fd >= 0 || isOpen()) {
        setErrorString(QStringLiteral("Device already open"));
        return false;
    }
    int access = O_RDWR;
    if ((mode & ReadWrite) == ReadOnly)
        access = O_RDONLY;
    else if ((mode & ReadWrite) == WriteOnly)
        access = O_WRONLY;
    // The port name fills only the second text's own placeholder. Both busy cases below use this
    // message, so they report the same code whether the open or the lock was refused.
    const QString inUse = withCode("Failed to open USB device: %1", EBUSY)
                          + QStringLiteral(" (%1 is already in use)").arg(m_portName);
    // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK keeps the open
    // from waiting for a carrier, and O_CLOEXEC keeps started programs from inheriting the
    // descriptor and with it the lock.
    m_fd = ::open(QFile::encodeName(m_portName).constData(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        // EBUSY: another program holds the port in exclusive mode.
        return failOpen(error == EBUSY ? inUse : withCode("Failed to open USB device: %1", error), error);
    }
    // The lock decides between two openers that both got in before either
    // set exclusive mode, and holds for processes that exclusive mode lets
    // through (those with CAP_SYS_ADMIN).
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return failOpen(error == EWOULDBLOCK ? inUse : withCode("Failed to open USB device: %1", error), error);
    }

    // The current settings are the base for the new ones. A path that is not a tty fails here.
    termios tio;
    if (::tcgetattr(m_fd, &tio) != 0) {
        const int error = errno;
        return failOpen(withCode("GetCommState failed: %1", error), error);
    }
    if (::ioctl(m_fd, TIOCEXCL) != 0) {
        const int error = errno;
        return failOpen(withCode("Failed to open USB device: %1", error), error);
    }
    // Set only after success, so that closeDescriptor() gives up exclusive mode only if this
    // object took it.
    m_exclusive = true;

    // All values are checked before tcsetattr(), so a refused one leaves the line's settings
    // untouched.
    const speed_t speed = speedFor(m_baudRate);
    if (speed == B0)
        return failOpen(withCode("Invalid/Unsupported bitrate %1", m_baudRate), 0);
    tcflag_t size = 0;
    switch (m_dataBits) {
    case Data5: size = CS5; break;
    case Data6: size = CS6; break;
    case Data7: size = CS7; break;
    case Data8: size = CS8; break;
    default: return failOpen(withCode("Invalid/Unsupported data size %1", m_dataBits), 0);
    }
    // A tty has one or two stop bits; one and a half exists only as a
    // quirk of some UARTs, so it is refused like an unknown setting.
    bool twoStop = false;
    switch (m_stopBits) {
    case OneStop: twoStop = false; break;
    case TwoStop: twoStop = true; break;
    default: return failOpen(withCode("Invalid/Unsupported stop bits setting %1", m_stopBits), 0);
    }
    // CMSPAR turns parity into a constant bit: with PARODD it is 1 (mark), without it 0 (space).
    tcflag_t parityFlags = 0;
    switch (m_parity) {
    case NoParity: parityFlags = 0; break;
    case EvenParity: parityFlags = PARENB; break;
    case OddParity: parityFlags = PARENB | PARODD; break;
    case SpaceParity: parityFlags = PARENB | CMSPAR; break;
    case MarkParity: parityFlags = PARENB | CMSPAR | PARODD; break;
    default: return failOpen(withCode("Invalid/Unsupported parity setting %1", m_parity), 0);
    }

    // Raw bytes both ways; reads return at once with what has arrived.
    ::cfmakeraw(&tio);
    // The size is a field of several bits, so the old value must be cleared before the new one is
    // or-ed in: CS5 added to the CS8 from cfmakeraw() would still be CS8. CLOCAL ignores the modem
    // control lines and CREAD turns the receiver on.
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= size | parityFlags | CLOCAL | CREAD;
    if (twoStop)
        tio.c_cflag |= CSTOPB;
    // cfmakeraw() does not clear IXOFF or INPCK, so values left by an earlier user of the port are
    // removed here.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (m_parity != NoParity)
        tio.c_iflag |= INPCK;
    if (m_flowControl == HardwareControl)
        tio.c_cflag |= CRTSCTS;
    else if (m_flowControl == SoftwareControl)
        tio.c_iflag |= IXON | IXOFF;
    // With O_NONBLOCK a read returns at once either way; VMIN 1 makes an
    // empty port report EAGAIN, so that 0 only means the line hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        const int error = errno;
        return failOpen(withCode("SetCommState failed: %1", error), error);
    }
    // tcsetattr() succeeds when the port took any part of the settings:
    // what it did not take is refused here, in the order checked above.
    termios got;
    if (::tcgetattr(m_fd, &got) != 0) {
        const int error = errno;
        return failOpen(withCode("GetCommState failed: %1", error), error);
    }
    if (::cfgetospeed(&got) != speed || ::cfgetispeed(&got) != speed)
        return failOpen(withCode("Invalid/Unsupported bitrate %1", m_baudRate), 0);
    if ((got.c_cflag & CSIZE) != size)
        return failOpen(withCode("Invalid/Unsupported data size %1", m_dataBits), 0);
    if (bool(got.c_cflag & CSTOPB) != twoStop)
        return failOpen(withCode("Invalid/Unsupported stop bits setting %1", m_stopBits), 0);
    // Odd and mark/space only mean something with parity on.
    const tcflag_t parityMask = (parityFlags & PARENB) ? (PARENB | PARODD | CMSPAR) : tcflag_t(PARENB);
    // For space parity a driver without CMSPAR reads back PARENB alone, which differs from PARENB
    // | CMSPAR and is refused.
    if ((got.c_cflag & parityMask) != parityFlags)
        return failOpen(withCode("Invalid/Unsupported parity setting %1", m_parity), 0);
    if ((got.c_cflag & CRTSCTS) != (tio.c_cflag & CRTSCTS)
        || (got.c_iflag & (IXON | IXOFF)) != (tio.c_iflag & (IXON | IXOFF)))
        return failOpen(withCode("Invalid/Unsupported flow control setting %1", m_flowControl), 0);

    m_receiveCount = 0;
    m_pendingWrite.clear();
    // Without an event dispatcher (a thread not started by QThread) the
    // pending bytes move in the calls alone.
    if ((mode & WriteOnly) && QAbstractEventDispatcher::instance()) {
        // Starts disabled: a port with room is always writable and would fire without pause.
        // updateWriteNotifier() enables it only while bytes are pending.
        m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write);
        m_writeNotifier->setEnabled(false);
        // Context: the notifier, so that the call stays in its thread.
        connect(m_writeNotifier, &QSocketNotifier::activated, m_writeNotifier, [this] { movePendingWrites(); });
    }
    // Comes last, so isOpen() is true only for a fully configured port. Unbuffered keeps QIODevice
    // from adding a second read buffer to m_receiveBuffer.
    QIODevice::open(mode | Unbuffered);
    return true;
}

void KySerialPortDevice::close()
{
    if (m_fd < 0)
        return;
    // Runs first so that slots on aboutToClose() still find the descriptor open.
    QIODevice::close(); // aboutToClose(), then NotOpen
    const int unsent = flushOnClose();
    // Disconnected before deletion because a notifier of another thread lives on until that
    // thread's event loop deletes it, and its lambda holds this object.
    if (m_writeNotifier) {
        QObject::disconnect(m_writeNotifier, nullptr, nullptr, nullptr);
        if (m_writeNotifier->thread() == QThread::currentThread())
            delete m_writeNotifier;
        else
            m_writeNotifier->deleteLater();
        m_writeNotifier = nullptr;
    }
    closeDescriptor();
    m_receiveCount = 0;
    m_pendingWrite.clear();
    // Set at the very end, since QIODevice::close() clears the error string; it also replaces a
    // write error from the flush.
    if (unsent > 0) {
        qCDebug(kyLib).noquote() << QStringLiteral("*** close: %1 bytes not sent").arg(unsent);
        setErrorString(QStringLiteral("%1 bytes were not sent before the port closed").arg(unsent));
    }
}

// Returns the number of bytes left unsent. For 960 bytes at 9600 baud the line needs 960 * 10 *
// 1000 / 9600 = 1000 ms, added to CloseStallMs; the lower bound of 1 on the rate avoids a division
// by zero.
int KySerialPortDevice::flushOnClose()
{
    if (m_pendingWrite.isEmpty())
        return 0;
    // The time the line needs for the bytes (10 bits each at the baud rate)
    // plus a second, ended early by a second in which the port took nothing.
    const qint64 budgetMs = CloseStallMs + qint64(m_pendingWrite.size()) * 10 * 1000 / std::max<qint32>(m_baudRate, 1);
    QElapsedTimer total;
    QElapsedTimer stall;
    total.start();
    stall.start();
    for (;;) {
        const int before = m_pendingWrite.size();
        // On a write error the bytes stay in m_pendingWrite and so count as unsent.
        if (!flushPending())
            break;
        if (m_pendingWrite.size() < before)
            stall.restart();
        if (m_pendingWrite.isEmpty())
            break;
        // Whichever limit is nearer ends the wait. When poll() merely times out, the loop tries
        // one more write before it finds nothing left here.
        const qint64 left = std::min(budgetMs - total.elapsed(), CloseStallMs - stall.elapsed());
        if (left <= 0)
            break;
        short revents = 0;
        if (pollFor(m_fd, POLLOUT, int(left), &revents) < 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
    }
    return m_pendingWrite.size();
}

// Counts only bytes already fetched by waitForReadyRead(); what the driver still holds is not
// included.
qint64 KySerialPortDevice::bytesAvailable() const
{
    return m_receiveCount;
}

qint64 KySerialPortDevice::bytesToWrite() const
{
    return m_pendingWrite.size();
}

bool KySerialPortDevice::canReadLine() const
{
    return std::memchr(m_receiveBuffer, '\n', size_t(m_receiveCount)) != nullptr;
}

// Reads until the port is empty or the buffer full. Returns the number of bytes added, 0 for none,
// or -1 for an error before any byte came; after some bytes the count wins, so they are not lost
// to the error.
int KySerialPortDevice::readIntoBuffer()
{
    int added = 0;
    while (m_receiveCount < ReceiveBufferSize) {
        const ssize_t n = ::read(m_fd, m_receiveBuffer + m_receiveCount, size_t(ReceiveBufferSize - m_receiveCount));
        if (n > 0) {
            m_receiveCount += int(n);
            added += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return added;
        // 0: the tty hung up (the far end went away); or a read error.
        const int error = n < 0 ? errno : EIO;
        // A read of 0 sets no errno, hence EIO for a hang-up.
        setErrorString(withCode("ReadFile failed: %1", error));
        return added > 0 ? added : -1;
    }
    return added;
}

bool KySerialPortDevice::waitForReadyRead(int msecs)
{
    // With a full buffer nothing could be read, and poll() would report the waiting input again
    // and again without progress.
    if (m_receiveCount >= ReceiveBufferSize)
        return true;
    if (m_fd < 0 || !(openMode() & ReadOnly))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Success means new bytes arrived; older unread ones do not count. A failed write does not end
    // the wait: its bytes are dropped and the wait for input goes on.
    for (;;) {
        // Pending writes move on while the caller waits for input.
        movePendingWrites();
        // Bytes that are already waiting count at once.
        const int first = readIntoBuffer();
        if (first != 0)
            return first > 0;
        // Room for writing is asked for only while bytes are pending, otherwise poll() would
        // return at once each time.
        const short events = short(POLLIN | (m_pendingWrite.isEmpty() ? 0 : POLLOUT));
        short revents = 0;
        const int r = pollFor(m_fd, events, remaining(timer, msecs), &revents);
        if (r < 0) {
            qCDebug(kyLib).noquote() << QStringLiteral("*** WaitForSingleObject failed: ") + QString::number(errno);
            return false;
        }
        if (r == 0)
            return false; // time-out
        if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            const int added = readIntoBuffer();
            // A hang-up can come together with last bytes, so it counts as a failure only when the
            // read found none.
            if (added == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
                setErrorString(withCode("ReadFile failed: %1", EIO));
                return false;
            }
            if (added != 0)
                return added > 0;
        }
        // Only the port's room for writing changed: wait on.
    }
}

// Never touches the port: with an empty buffer it returns -1 even if the driver holds input. With
// 10 bytes buffered and maxSize 4, 4 are copied and the other 6 move to the front, by memmove() as
// the ranges may overlap.
qint64 KySerialPortDevice::readData(char* data, qint64 maxSize)
{
    if (m_receiveCount == 0)
        return -1;
    const int n = int(std::min<qint64>(maxSize, m_receiveCount));
    std::memcpy(data, m_receiveBuffer, size_t(n));
    std::memmove(m_receiveBuffer, m_receiveBuffer + n, size_t(m_receiveCount - n));
    m_receiveCount -= n;
    return n;
}

// True means no error, not that everything went out: if the port takes 60 of 100 bytes and is then
// full, 40 stay pending and the result is true. On failure the bytes are kept, and the caller
// decides whether to drop them.
bool KySerialPortDevice::flushPending()
{
    while (!m_pendingWrite.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_pendingWrite.constData(), size_t(m_pendingWrite.size()));
        if (n > 0) {
            m_pendingWrite.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        setErrorString(withCode("WriteFile failed: %1", n < 0 ? errno : EIO));
        return false;
    }
    return true;
}

qint64 KySerialPortDevice::writeData(const char* data, qint64 len)
{
    // Gives an earlier block one more chance without waiting. If part of it remains, the new data
    // is refused and nothing of it is stored.
    waitForBytesWritten(0);
    if (!m_pendingWrite.isEmpty())
        return -1; // one write at a time
    if (m_fd < 0)
        return -1;
    // A copy, so the caller may reuse its buffer at once. The full length is returned even when
    // part is still pending; bytesToWrite() tells how much.
    m_pendingWrite = QByteArray(data, int(len));
    if (!flushPending()) {
        m_pendingWrite.clear();
        return 0;
    }
    updateWriteNotifier();
    return len;
}

// False only after a write error, when the rest of the block is dropped. The notifier is updated
// either way, so it stops once nothing is pending.
bool KySerialPortDevice::movePendingWrites()
{
    bool ok = true;
    if (m_fd >= 0 && !flushPending()) {
        m_pendingWrite.clear();
        ok = false;
    }
    updateWriteNotifier();
    return ok;
}

void KySerialPortDevice::updateWriteNotifier()
{
    // A notifier can be switched only in its own thread; another thread's
    // pending bytes move in its calls.
    if (m_writeNotifier && m_writeNotifier->thread() == QThread::currentThread())
        m_writeNotifier->setEnabled(!m_pendingWrite.isEmpty());
}

// With nothing pending this succeeds at once, even on a closed port. A limit of 0 still makes one
// attempt to write.
bool KySerialPortDevice::waitForBytesWritten(int msecs)
{
    if (m_pendingWrite.isEmpty())
        return true;
    if (m_fd < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!movePendingWrites())
            return false;
        if (m_pendingWrite.isEmpty())
            return true;
        short revents = 0;
        const int r = pollFor(m_fd, POLLOUT, remaining(timer, msecs), &revents);
        if (r < 0) {
            qCDebug(kyLib).noquote() << QStringLiteral("*** WaitForSingleObject failed: ") + QString::number(errno);
            return false;
        }
        if (r == 0)
            return false; // time-out; the bytes stay pending
        // The line is gone, so the remaining bytes are dropped; kept, they would block every later
        // write.
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            setErrorString(withCode("WriteFile failed: %1", EIO));
            m_pendingWrite.clear();
            updateWriteNotifier();
            return false;
        }
    }
}

// Asks for no events: poll() reports hang-up, error and an invalid descriptor regardless, while
// waiting input does not count. Nothing is read and the call does not wait.
bool KySerialPortDevice::isHungUp() const
{
    if (m_fd < 0)
        return false;
    short revents = 0;
    return pollFor(m_fd, 0, 0, &revents) > 0 && (revents & (POLLHUP | POLLERR | POLLNVAL));
}

KySerialPortDevice::PinoutSignals KySerialPortDevice::pinoutSignals()
{
    int status = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCMGET, &status) != 0) {
        // Without a descriptor the ioctl is skipped and errno would be stale, so EBADF is
        // reported. NoSignal is also the result when no line is active.
        setErrorString(withCode("GetCommModemStatus failed: %1", m_fd < 0 ? EBADF : errno));
        return NoSignal;
    }
    PinoutSignals result = NoSignal;
    if (status & TIOCM_CTS)
        result |= ClearToSendSignal;
    if (status & TIOCM_DSR)
        result |= DataSetReadySignal;
    if (status & TIOCM_RNG)
        result |= RingIndicatorSignal;
    if (status & TIOCM_CAR)
        result |= DataCarrierDetectSignal;
    if (status & TIOCM_DTR)
        result |= DataTerminalReadySignal;
    if (status & TIOCM_RTS)
        result |= RequestToSendSignal;
    return result;
}
