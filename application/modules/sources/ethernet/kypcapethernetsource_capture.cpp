// KyPCAPEthernetSource: the hooks the packet worker calls on its own thread
// (opening the adapter, reading, sending, statistics), and stop(), which
// comes from the thread that stops the project.
#include "kypcapethernetsource.h"

#include "kyethernet_global.h"
#include "kyethernetframedata.h"
#include "kyethernetsourceprivate.h"
#include "kytimerbase.h"

#include <QtCore/QMutexLocker>

#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// Wall-clock time now in µs, the clock libpcap stamps frames with.
qint64 wallClockInUs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Compiles expression into program; false (program left empty) when the
// expression is not valid. Under the capture mutex.
bool compileFilter(pcap_t* handle, bpf_program* program, const QString& expression, bpf_u_int32 netmask)
{
    return pcap_compile(handle, program, expression.toLatin1().constData(), 0, netmask) != -1;
}

} // namespace

bool KyPCAPEthernetSource::setupSourceForCapture()
{
    {
        QMutexLocker lock(&m_captureMutex);
        closeDevice();
    }
    const QString device = d->deviceName;
    QString captureFilter;
    QString livePlaybackFilter;
    {
        QMutexLocker lock(&m_filterMutex);
        captureFilter = m_captureFilter;
        livePlaybackFilter = m_livePlaybackFilter;
    }

    char error[PCAP_ERRBUF_SIZE] = {};
    bpf_u_int32 network = 0;
    bpf_u_int32 netmask = 0;
    if (pcap_lookupnet(device.toLatin1().constData(), &network, &netmask, error) == -1) {
        logMessage(QStringLiteral("WARNING: failed to get network attributes for device ") + device + QStringLiteral(" (")
                   + QString::fromLocal8Bit(error) + QLatin1Char(')'));
        network = 0;
        netmask = 0;
    }

    QMutexLocker lock(&m_captureMutex);
    error[0] = 0;
    m_handle = pcap_open_live(device.toLatin1().constData(), SnapLength, getPromiscuous() ? 1 : 0, ReadTimeoutInMs,
                              error);
    if (!m_handle) {
        logMessage(QStringLiteral("ERROR: failed to open ") + device + QStringLiteral(" (") + QString::fromLocal8Bit(error)
                   + QLatin1Char(')'));
        closeDevice();
        return false;
    }
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0 || pcap_setnonblock(m_handle, 1, error) == -1) {
        logMessage(QStringLiteral("ERROR: failed to open ") + device + QStringLiteral(" (")
                   + QString::fromLocal8Bit(m_wakeFd < 0 ? strerror(errno) : error) + QLatin1Char(')'));
        closeDevice();
        return false;
    }
    const int linkType = pcap_datalink(m_handle);
    if (linkType != DLT_EN10MB) {
        logMessage(QStringLiteral("ERROR: ") + device + QStringLiteral(" not a ethernet device ")
                   + QString::number(linkType));
        closeDevice();
        return false;
    }
    if (!captureFilter.trimmed().isEmpty()) {
        if (!compileFilter(m_handle, &m_captureProgram, captureFilter, netmask)) {
            logMessage(QStringLiteral("ERROR: failed to parse capture filter expression (")
                       + QString::fromLocal8Bit(pcap_geterr(m_handle)) + QLatin1Char(')'));
            closeDevice();
            return false;
        }
        if (pcap_setfilter(m_handle, &m_captureProgram) == -1) {
            logMessage(QStringLiteral("ERROR: failed install capture filter (")
                       + QString::fromLocal8Bit(pcap_geterr(m_handle)) + QLatin1Char(')'));
            closeDevice();
            return false;
        }
    }
    m_adapterGone.store(false);
    m_linkDown = false;
    // From here the counters count what passed the filter.
    m_statisticsBase = pcap_stat{};
    pcap_stats(m_handle, &m_statisticsBase);
    // The live-playback filter is only run by hand on outgoing frames.
    if (isLivePlaybacking() && !livePlaybackFilter.trimmed().isEmpty()
        && !compileFilter(m_handle, &m_livePlaybackProgram, livePlaybackFilter, netmask)) {
        logMessage(QStringLiteral("ERROR: failed to parse live playback filter expression (")
                   + QString::fromLocal8Bit(pcap_geterr(m_handle)) + QLatin1Char(')'));
        closeDevice();
        return false;
    }
    return true;
}

void KyPCAPEthernetSource::closeDevice()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
    if (!m_handle)
        return;
    if (m_captureProgram.bf_insns)
        pcap_freecode(&m_captureProgram);
    if (m_livePlaybackProgram.bf_insns)
        pcap_freecode(&m_livePlaybackProgram);
    m_captureProgram = bpf_program{0, nullptr};
    m_livePlaybackProgram = bpf_program{0, nullptr};
    pcap_close(m_handle);
    m_handle = nullptr;
}

KyReference<KyData> KyPCAPEthernetSource::captureFrame(int, KyTimerBase* clock, bool&)
{
    // The read timeout (100 ms) bounds the call; only the worker reads and
    // closes the handle, stop() breaks the read under the mutex.
    pcap_t* handle = m_handle;
    if (!handle)
        return KyReference<KyData>();
    // Waits for frames (unless the adapter is gone), stop() or the read
    // timeout.
    const auto wait = [this, handle](bool frames) {
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {pcap_get_selectable_fd(handle), POLLIN, 0}};
        poll(fds, frames ? 2 : 1, ReadTimeoutInMs);
        eventfd_t count;
        if (fds[0].revents & POLLIN)
            eventfd_read(m_wakeFd, &count);
    };
    if (m_adapterGone.load()) {
        // Said once, with the abort; until the stop comes the thread waits
        // here instead of turning.
        wait(false);
        return KyReference<KyData>();
    }
    if (m_linkDown) {
        // An adapter taken down brings nothing (libpcap's descriptor may stay
        // readable with its error): the thread waits the read timeout, then
        // looks again. One removed meanwhile is not "up again": the read
        // below fails and says it is gone (or, should it not fail, the look
        // after it).
        wait(false);
        const Link state = link();
        if (state == Link::Down)
            return KyReference<KyData>();
        if (state == Link::Up)
            noteLink(state);
    }
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    int r = pcap_next_ex(handle, &header, &bytes);
    if (r == 0) {
        wait(true);
        r = pcap_next_ex(handle, &header, &bytes);
    }
    // An adapter that was removed fails every read at once.
    if (r == PCAP_ERROR) {
        reportAdapterGone(QString::fromLocal8Bit(pcap_geterr(handle)));
        return KyReference<KyData>();
    }
    // 0: none within the timeout (an idle adapter, or one taken down: it is
    // looked at); PCAP_ERROR_BREAK: stopped.
    if (r == 0)
        noteLink(link());
    if (r != 1 || !bytes)
        return KyReference<KyData>();
    // libpcap stamps with the wall clock; the capture clock counts on the
    // monotonic one. The frame's age on the wall clock, taken from the
    // capture clock's reading now, gives its capture-clock time, whatever
    // the offset between the two clocks or a step of the wall clock since.
    const qint64 hardwareTime = qint64(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
    const qint64 age = qMax<qint64>(0, wallClockInUs() - hardwareTime);
    const qint64 time = clock ? clock->elapsedInUs() - age : 0;
    KyReference<KyEthernetFrameData> frame(new KyEthernetFrameData(
        QByteArray(reinterpret_cast<const char*>(bytes), int(header->caplen)), int(header->len), hardwareTime, time));
    d->feedSubHandlerThread(frame.data());
    return KyReference<KyData>(frame.data());
}

void KyPCAPEthernetSource::finishCapture()
{
    // The worker has left its last read. Closing the handle can take tens of
    // ms: the kernel waits for its readers of the capture socket to finish.
    qCDebug(kyEthernet) << "PCAP capture ended, closing" << d->deviceName;
    KyEthernetSource::finishCapture();
    {
        QMutexLocker lock(&m_captureMutex);
        closeDevice();
    }
    d->stopSubHandlerThread();
    clearAllSocketKeys();
}

bool KyPCAPEthernetSource::livePlaybackFrame(KyReference<KyData> data)
{
    if (!isLivePlaybackEnabled()) {
        dispatchIncomingData(data);
        return true;
    }
    const QByteArray bytes = data->toByteArray();
    pcap_t* handle = m_handle;
    if (!handle)
        return false;
    // An adapter that went away was said once, with an abort; the frames
    // after it are no failures of their own.
    if (m_adapterGone.load())
        return true;
    if (m_livePlaybackProgram.bf_insns) {
        pcap_pkthdr header{};
        header.caplen = bpf_u_int32(bytes.size());
        header.len = bpf_u_int32(bytes.size());
        const int r = pcap_offline_filter(&m_livePlaybackProgram, &header,
                                          reinterpret_cast<const u_char*>(bytes.constData()));
        if (r < 0) {
            logMessage(QStringLiteral("ERROR: failed to run live-playback filter ") + d->deviceName
                       + QStringLiteral(" (") + QString::fromLocal8Bit(pcap_geterr(handle)) + QLatin1Char(')'));
            return false;
        }
        if (r == 0)
            return true;
    }
    if (pcap_sendpacket(handle, reinterpret_cast<const u_char*>(bytes.constData()), bytes.size()) < 0) {
        const QString error = QString::fromLocal8Bit(pcap_geterr(handle));
        if (!adapterPresent()) {
            reportAdapterGone(error);
            return true;
        }
        logMessage(QStringLiteral("ERROR: failed to send network packet ") + d->deviceName
                   + QStringLiteral(" (") + error + QLatin1Char(')'));
        return false;
    }
    return true;
}

void KyPCAPEthernetSource::reportAdapterGone(const QString& reason)
{
    if (m_adapterGone.exchange(true))
        return;
    logMessage(QStringLiteral("ERROR: Ethernet device %1 closed: %2").arg(d->deviceName, reason));
    emit abort();
}

KyPCAPEthernetSource::Link KyPCAPEthernetSource::link() const
{
    const QByteArray name = d->deviceName.toLocal8Bit();
    if (name.size() >= IFNAMSIZ || if_nametoindex(name.constData()) == 0)
        return Link::Gone;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return Link::Up;
    ifreq request{};
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    Link state = Link::Up;
    if (::ioctl(probe, SIOCGIFFLAGS, &request) != 0) {
        if (errno == ENODEV) // removed since the look at its name
            state = Link::Gone;
    } else if (!(request.ifr_flags & IFF_UP) || !(request.ifr_flags & IFF_RUNNING)) {
        state = Link::Down;
    }
    ::close(probe);
    return state;
}

void KyPCAPEthernetSource::noteLink(Link state)
{
    // In live playback a send to an adapter taken down ends the playback
    // (reportAdapterGone); the capture beside it says nothing of its own.
    if (isLivePlaybacking() || m_adapterGone.load())
        return;
    if (state == Link::Gone) {
        reportAdapterGone(QString::fromLocal8Bit(std::strerror(ENODEV)));
        return;
    }
    const bool up = state == Link::Up;
    if (up == !m_linkDown)
        return;
    m_linkDown = !up;
    if (m_linkDown)
        logMessage(QStringLiteral("WARNING: Ethernet device %1 is down: nothing is captured until it is up again")
                       .arg(d->deviceName));
    else
        logMessage(QStringLiteral("INFO: Ethernet device %1 is up again, the capture goes on").arg(d->deviceName));
}

bool KyPCAPEthernetSource::adapterPresent() const
{
    const QByteArray name = d->deviceName.toLocal8Bit();
    if (name.size() >= IFNAMSIZ || if_nametoindex(name.constData()) == 0)
        return false;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true; // cannot tell: a failure of its own
    ifreq request{};
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    const bool up = ::ioctl(probe, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_UP);
    ::close(probe);
    return up;
}

QList<KyReference<KyData>> KyPCAPEthernetSource::computeStatistics(qint64)
{
    pcap_t* handle = m_handle;
    pcap_stat stats;
    if (handle && pcap_stats(handle, &stats) == 0)
        emit updateStatisticCounts(qlonglong(stats.ps_recv - m_statisticsBase.ps_recv), 0,
                                   qlonglong(stats.ps_drop - m_statisticsBase.ps_drop), 0);
    return QList<KyReference<KyData>>();
}

void KyPCAPEthernetSource::stop()
{
    KyEthernetSource::stop();
    QMutexLocker lock(&m_captureMutex);
    if (m_handle) {
        qCDebug(kyEthernet) << "PCAP break loop";
        pcap_breakloop(m_handle);
        eventfd_write(m_wakeFd, 1);
    }
}
