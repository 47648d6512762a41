#include "kygigaevisionstreamthread.h"

#include "kybayerconversion.h"

#include <QtCore/QtEndian>
#include <QtNetwork/QUdpSocket>

#include <opencv2/imgproc.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <limits>

namespace {

constexpr quint32 Mono8 = 0x01080001;
// IP (20), UDP (8) and GVSP (8) headers of every stream packet.
constexpr int PacketOverhead = 36;

// Receive buffer asked for at the start (bytes): the kernel grants twice the
// request, beyond net.core.rmem_max only to root (SO_RCVBUFFORCE).
constexpr int InitialReceiveBuffer = 16 * 1024 * 1024;
// The buffer is raised to hold this many blocks as they arrive, up to
// MaxReceiveBuffer (bytes as the kernel counts them).
constexpr qint64 BufferedBlocks = 4;
constexpr qint64 MaxReceiveBuffer = 256ll * 1024 * 1024;
// What a queued packet costs the receive buffer, estimated from above: the
// kernel counts the whole allocation with its bookkeeping (on loopback a
// 1500-byte packet takes 2,304 bytes, a 576-byte one 1,280, a 9000-byte one
// 16,644).
qint64 packetCharge(int packetSize)
{
    return 2ll * packetSize + 1024;
}

// Asks for `bytes` of receive buffer (the kernel doubles the request); the
// size granted, as SO_RCVBUF reads it back.
int requestReceiveBuffer(int fd, qint64 bytes)
{
    int request = int(qMin<qint64>(bytes / 2 + 1, std::numeric_limits<int>::max() / 2));
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &request, sizeof request) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &request, sizeof request);
    int granted = 0;
    socklen_t length = sizeof granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    return granted;
}

} // namespace

KyGigaEVisionStreamThread::KyGigaEVisionStreamThread(KyGigaEVisionCameraPrivate* camera, QUdpSocket* socket,
                                                     int packetSize, const QHostAddress& deviceAddress)
    : m_camera(camera), m_socket(socket), m_packetSize(packetSize), m_deviceAddress(deviceAddress),
      m_payloadPerPacket(qMax(1, packetSize - PacketOverhead))
{
    bool ok = false;
    m_deviceIPv4 = deviceAddress.toIPv4Address(&ok);
    m_receiveBuffer = requestReceiveBuffer(int(m_socket->socketDescriptor()), 2ll * InitialReceiveBuffer);
    qCDebug(kyGigEV) << "GVSP receive buffer of" << m_receiveBuffer << "bytes granted";
    m_socket->setParent(nullptr);
    m_socket->moveToThread(this);
}

KyGigaEVisionStreamThread::~KyGigaEVisionStreamThread()
{
    // The thread deletes the socket when it ends; a thread that never ran
    // leaves it here.
    delete m_socket;
}

void KyGigaEVisionStreamThread::run()
{
    const int fd = int(m_socket->socketDescriptor());
    while (m_running.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        while (m_running.load()) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, m_datagram, sizeof m_datagram, MSG_DONTWAIT | MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    break;
                qCDebug(kyGigEV) << "ERROR: receiving streaming packet" << strerror(errno);
                m_running.store(false);
                break;
            }
            // Only the camera's own stream counts.
            if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != m_deviceIPv4)
                continue;
            const int size = int(qMin<ssize_t>(n, sizeof m_datagram));
            if (size < 8) {
                qCDebug(kyGigEV) << "Too small packet receivedon GVSP stream" << size;
                continue;
            }
            handleDatagram(m_datagram, size);
        }
    }
    delete m_socket;
    m_socket = nullptr;
}

void KyGigaEVisionStreamThread::handleDatagram(const unsigned char* data, int size)
{
    const quint16 blockId = qFromBigEndian<quint16>(data + 2);
    const int format = data[4]; // extended-id bit set: no format matches
    const quint32 packetId = (quint32(data[5]) << 16) | (quint32(data[6]) << 8) | data[7];
    if (format == 1) {
        if (size < 32)
            return;
        const quint32 payloadType = qFromBigEndian<quint32>(data + 8);
        if (payloadType != 1) {
            qCDebug(kyGigEV) << "Can't handle payload of type" << payloadType;
            return;
        }
        const quint32 pixelFormat = qFromBigEndian<quint32>(data + 20);
        const quint32 width = qFromBigEndian<quint32>(data + 24);
        const quint32 height = qFromBigEndian<quint32>(data + 28);
        // Each side is bounded before anything is computed from it: the
        // product of two 32-bit sides and the bits per pixel does not fit in
        // 64 bits, and sides beyond int would reach the conversion's image.
        if (width == 0 || height == 0 || width > MaxImageSide || height > MaxImageSide) {
            qCWarning(kyGigEV).noquote() << QStringLiteral("Ignored GVSP leader of block %1: image of %2 x %3 pixels")
                                                .arg(blockId).arg(width).arg(height);
            m_blockActive = false;
            return;
        }
        const qint64 blockSize = qint64(width) * qint64(height) * qint64((pixelFormat >> 16) & 0xFF) / 8;
        if (blockSize <= 0 || blockSize > MaxBlockSize) {
            qCWarning(kyGigEV).noquote() << QStringLiteral("Ignored GVSP leader of block %1: %2 x %3 pixels of %4 bits, %5 bytes")
                                                .arg(blockId).arg(width).arg(height).arg((pixelFormat >> 16) & 0xFF)
                                                .arg(blockSize);
            m_blockActive = false;
            return;
        }
        if (m_blockActive) {
            // A whole block is queued at its last packet: one still open
            // lost packets and its trailer.
            m_dropped.fetch_add(1);
            qCDebug(kyGigEV) << "Dropped GVSP block" << m_blockId << "with" << m_received.size() - size_t(m_receivedCount)
                             << "of" << m_received.size() << "packets missing and no trailer";
        }
        m_blockId = blockId;
        m_blockActive = true;
        m_pixelFormat = pixelFormat;
        m_width = width;
        m_height = height;
        m_blockSize = blockSize;
        // A queued frame shares the last buffer: a new one then, not a copy.
        // Only a block whose every packet came is queued, so no byte of it
        // is left from before.
        if (m_assembly.size() != blockSize || !m_assembly.isDetached())
            m_assembly = QByteArray(int(blockSize), Qt::Uninitialized);
        const int packets = int((blockSize + m_payloadPerPacket - 1) / m_payloadPerPacket);
        m_received.assign(size_t(packets), false);
        m_receivedCount = 0;
        fitReceiveBuffer(packets);
    } else if (format == 3) {
        if (!m_blockActive || blockId != m_blockId || packetId < 1 || size <= 8)
            return;
        const qint64 offset = qint64(packetId - 1) * m_payloadPerPacket;
        const int length = size - 8;
        if (offset + length > m_blockSize)
            return; // past the block the leader announced
        memcpy(m_assembly.data() + offset, data + 8, size_t(length));
        // A short packet leaves a gap in its share of the block.
        const qint64 shareEnd = qMin<qint64>(offset + m_payloadPerPacket, m_blockSize);
        if (!m_received[packetId - 1] && offset + length >= shareEnd) {
            m_received[packetId - 1] = true;
            if (++m_receivedCount == int(m_received.size()))
                completeBlock();
        }
    } else if (format == 2) {
        // The trailer of a whole block comes after it was queued.
        if (!m_blockActive || blockId != m_blockId)
            return;
        m_blockActive = false;
        m_dropped.fetch_add(1);
        qCDebug(kyGigEV) << "Dropped GVSP block" << blockId << "with" << m_received.size() - size_t(m_receivedCount)
                         << "of" << m_received.size() << "packets missing";
    }
}

void KyGigaEVisionStreamThread::completeBlock()
{
    m_blockActive = false;
    int overflow = 0;
    {
        QMutexLocker locker(&m_mutex);
        while (!m_queue.empty()
               && (int(m_queue.size()) >= MaxQueuedFrames || m_queuedBytes + m_assembly.size() > MaxQueuedBytes)) {
            m_queuedBytes -= m_queue.front().pixels.size();
            m_queue.pop_front();
            ++overflow;
        }
        m_queue.push_back({m_assembly, m_pixelFormat, m_width, m_height});
        m_queuedBytes += m_assembly.size();
        m_frameReady.wakeOne();
    }
    if (overflow) {
        m_dropped.fetch_add(quint64(overflow));
        qCDebug(kyGigEV) << "Dropped" << overflow << "queued GVSP frames: the grabbing side is" << MaxQueuedFrames
                         << "frames behind";
    }
}

// Stream thread. Raises the receive buffer to hold a few blocks of this
// many packets; warns once when it cannot hold even one, since a receiver
// that is then late by a fraction of a frame loses the frame.
void KyGigaEVisionStreamThread::fitReceiveBuffer(int packets)
{
    if (packets == m_bufferFittedPackets || !m_socket)
        return;
    m_bufferFittedPackets = packets;
    const qint64 blockCharge = qint64(packets) * packetCharge(m_packetSize);
    const qint64 wanted = qMin(BufferedBlocks * blockCharge, MaxReceiveBuffer);
    if (m_receiveBuffer < wanted) {
        m_receiveBuffer = requestReceiveBuffer(int(m_socket->socketDescriptor()), wanted);
        qCDebug(kyGigEV) << "GVSP receive buffer of" << m_receiveBuffer << "bytes granted for" << wanted
                         << "wanted by blocks of" << packets << "packets";
    }
    if (m_receiveBuffer < blockCharge && !m_bufferWarned) {
        m_bufferWarned = true;
        qCWarning(kyGigEV).noquote()
            << QStringLiteral("GVSP receive buffer of %1 bytes holds less than one frame of %2 packets (about %3 bytes):"
                              " frames are lost whenever the receiver is late; raise net.core.rmem_max")
                   .arg(m_receiveBuffer).arg(packets).arg(blockCharge);
    }
}

int KyGigaEVisionStreamThread::queuedFrames() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_queue.size());
}

qint64 KyGigaEVisionStreamThread::queuedBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_queuedBytes;
}

cv::Mat KyGigaEVisionStreamThread::takeFrame()
{
    QByteArray frame;
    quint32 format = 0;
    int width = 0;
    int height = 0;
    {
        QMutexLocker locker(&m_mutex);
        while (m_queue.empty()) {
            if (!m_frameReady.wait(&m_mutex, 1000))
                return cv::Mat();
        }
        CompletedFrame& oldest = m_queue.front();
        frame = std::move(oldest.pixels);
        format = oldest.format;
        width = int(oldest.width);
        height = int(oldest.height);
        m_queue.pop_front();
        m_queuedBytes -= frame.size();
    }
    if (((format >> 16) & 0xFF) != 8) {
        qCDebug(kyGigEV) << "Unsupported GVSP pixel format" << Qt::hex << format;
        return cv::Mat();
    }
    if (frame.size() < qint64(width) * height)
        return cv::Mat();
    // Converted straight into a matrix of its own: callers keep the frames
    // they grab, and converting into one kept buffer cost a copy of each.
    cv::Mat converted(height, width, CV_8UC3);
    const auto* source = reinterpret_cast<const unsigned char*>(frame.constData());
    if (format == Mono8) {
        const cv::Mat grey(height, width, CV_8UC1, const_cast<unsigned char*>(source));
        cv::cvtColor(grey, converted, cv::COLOR_GRAY2BGR);
    } else {
        gvconvert_bayer_to_bgr24(source, converted.data, width, height, format);
    }
    return converted;
}
