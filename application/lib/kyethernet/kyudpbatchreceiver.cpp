// KyUDPBatchReceiver: batched reads of an IPv4 UDP socket and the wait for
// it, on the UDP socket source's capture thread; wake from any thread.
#include "kyudpbatchreceiver.h"

#include "kyqueue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct KyUDPBatchReceiver::Slot
{
    sockaddr_in sender;
    iovec buffer;
    // IP_PKTINFO and the IP_TTL QUdpSocket also asks for, with room to spare.
    alignas(cmsghdr) char control[128];
};

KyUDPBatchReceiver::KyUDPBatchReceiver(int descriptor, quint16 localPort)
    : m_descriptor(descriptor)
    , m_localPort(localPort)
    , m_wakeDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    // Not initialised: only the pages the kernel writes become resident.
    , m_payloads(new char[size_t(BatchSize) * SlotSize])
    , m_slots(new Slot[BatchSize])
    , m_messages(new mmsghdr[BatchSize])
{
    for (int i = 0; i < BatchSize; ++i) {
        Slot& slot = m_slots[i];
        slot.buffer.iov_base = m_payloads.get() + size_t(i) * SlotSize;
        slot.buffer.iov_len = SlotSize;
    }
}

KyUDPBatchReceiver::~KyUDPBatchReceiver()
{
    if (m_wakeDescriptor >= 0)
        ::close(m_wakeDescriptor);
}

int KyUDPBatchReceiver::receive(int max)
{
    max = qBound(1, max, int(BatchSize));
    for (int i = 0; i < max; ++i) {
        Slot& slot = m_slots[i];
        msghdr& header = m_messages[i].msg_hdr;
        header.msg_name = &slot.sender;
        header.msg_namelen = sizeof slot.sender;
        header.msg_iov = &slot.buffer;
        header.msg_iovlen = 1;
        header.msg_control = slot.control;
        header.msg_controllen = sizeof slot.control;
        header.msg_flags = 0;
        m_messages[i].msg_len = 0;
    }
    int count;
    do
        count = ::recvmmsg(m_descriptor, m_messages.get(), unsigned(max), MSG_DONTWAIT, nullptr);
    while (count < 0 && errno == EINTR);
    if (count >= 0)
        return count;
    switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // The errors a UDP socket reports from ICMP messages.
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EPROTO:
    case EMSGSIZE:
        return 0;
    default:
        return -1;
    }
}

bool KyUDPBatchReceiver::isReadable() const
{
    pollfd fd = {m_descriptor, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

const char* KyUDPBatchReceiver::payload(int i) const
{
    return static_cast<const char*>(m_slots[i].buffer.iov_base);
}

int KyUDPBatchReceiver::payloadSize(int i) const
{
    return int(m_messages[i].msg_len);
}

QHostAddress KyUDPBatchReceiver::senderAddress(int i) const
{
    return QHostAddress(quint32(ntohl(m_slots[i].sender.sin_addr.s_addr)));
}

quint16 KyUDPBatchReceiver::senderPort(int i) const
{
    return ntohs(m_slots[i].sender.sin_port);
}

QHostAddress KyUDPBatchReceiver::destinationAddress(int i) const
{
    msghdr& header = m_messages[i].msg_hdr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return QHostAddress(quint32(ntohl(info.ipi_addr.s_addr)));
        }
    }
    return QHostAddress();
}

bool KyUDPBatchReceiver::wait(int timeoutMs, const KyQueue* queue, bool wakeable)
{
    // Announce the wait before looking at the queue: a producer that puts
    // after the look sees the announcement and wakes (see wake()).
    if (wakeable) {
        m_waiting.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    if (queue && !queue->isEmpty()) {
        m_waiting.store(false);
        return false;
    }
    pollfd fds[2] = {{m_descriptor, POLLIN, 0}, {m_wakeDescriptor, POLLIN, 0}};
    const int ready = ::poll(fds, wakeable && m_wakeDescriptor >= 0 ? 2 : 1, timeoutMs);
    m_waiting.store(false);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        eventfd_t value;
        ::eventfd_read(m_wakeDescriptor, &value);
    }
    return ready > 0 && fds[0].revents != 0;
}

void KyUDPBatchReceiver::wake()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_waiting.load(std::memory_order_relaxed) && m_waiting.exchange(false))
        ::eventfd_write(m_wakeDescriptor, 1);
}
