// KyVectorXLEthernetSource: the hooks the packet worker calls on its own
// thread (opening the port, reading events, statistics, closing).
#include "kyvectorxlethernetsource.h"

#include "kyethernetframedata.h"
#include "kyethernetsourceprivate.h"
#include "kytimerbase.h"
#include "xllibrary.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>

bool KyVectorXLEthernetSource::setupSourceForCapture()
{
    QString reason;
    const XlLibrary* xl = library(&reason);
    if (!xl) {
        m_portHandle = XL_INVALID_PORTHANDLE;
        logMessage(QStringLiteral("ERROR: failed to open XL Ethernet device: ") + reason);
        return false;
    }
    XLaccess accessMask = m_channelConfig.channelMask;
    if (m_byPassMode != 0)
        accessMask |= m_byPassChannelConfig.channelMask;
    qCDebug(lcVectorXlEthernet) << "Channel mask:" << Qt::hex << accessMask;
    m_permissionMask = accessMask;

    XLportHandle port = XL_INVALID_PORTHANDLE;
    XLstatus status = xl->xlOpenPort(&port, ApplicationName, accessMask, &m_permissionMask, ReceiveQueueSize,
                                     XL_INTERFACE_VERSION_V4, XL_BUS_TYPE_ETHERNET);
    qCDebug(lcVectorXlEthernet) << "Init Channel mask:" << Qt::hex << m_permissionMask;
    if (status != XL_SUCCESS) {
        m_portHandle = XL_INVALID_PORTHANDLE;
        logMessage(QStringLiteral("ERROR: failed to open XL Ethernet device: ") + formatXLError(status));
        return false;
    }
    m_portHandle = port;

    status = xl->xlActivateChannel(port, accessMask, XL_BUS_TYPE_ETHERNET, XL_ACTIVATE_NONE);
    if (status != XL_SUCCESS) {
        logMessage(QStringLiteral("ERROR: failed to activate Ethernet channel: ") + formatXLError(status));
        closePort(false);
        return false;
    }
    XLhandle handle = nullptr;
    status = xl->xlSetNotification(port, &handle, 1);
    if (status != XL_SUCCESS) {
        logMessage(QStringLiteral("ERROR: xlSetNotification(...) failed for Ethernet channel: ")
                   + formatXLError(status));
        closePort(false);
        return false;
    }
    m_notificationFd = int(reinterpret_cast<intptr_t>(handle));
    status = xl->xlEthSetBypass(port, accessMask, UserHandle, XL_ETH_BYPASS_INACTIVE);
    if (status != XL_SUCCESS) {
        logMessage(QStringLiteral("ERROR: xlEthSetBypass(...) failed for Ethernet channel: ") + formatXLError(status));
        closePort(false);
        return false;
    }
    status = xl->xlEthSetConfig(port, accessMask, UserHandle, &m_ethernetConfig);
    if (status != XL_SUCCESS) {
        logMessage(QStringLiteral("ERROR: failed to configure Ethernet channel: ") + formatXLError(status));
        closePort(false);
        return false;
    }
    XLuint64 now = 0;
    status = xl->xlGetSyncTime(port, &now);
    if (status != XL_SUCCESS) {
        logMessage(QStringLiteral("ERROR: xlGetSyncTime(...) failed for Ethernet channel: ") + formatXLError(status));
        closePort(false);
        return false;
    }
    m_timeSync = now;
    if (m_byPassMode != 0) {
        status = xl->xlEthSetBypass(port, accessMask, UserHandle, uint32_t(m_byPassMode));
        if (status != XL_SUCCESS) {
            logMessage(QStringLiteral("ERROR: xlEthSetBypass(...) failed for Ethernet channel: ")
                       + formatXLError(status));
            closePort(false);
            return false;
        }
    }
    m_receivedFrameCount = 0;
    // From here the library time of capture-clock zero.
    const KyReference<KyTimerBase> clock = getCaptureTimer();
    if (clock)
        m_timeSync -= quint64(1000 * clock->elapsedInUs());
    qCDebug(lcVectorXlEthernet) << "xl_init_time_synch: " << m_timeSync;
    return true;
}

bool KyVectorXLEthernetSource::waitForNotification(int timeoutMs) const
{
    if (m_notificationFd < 0)
        return false;
    pollfd p{m_notificationFd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, qMax(0, timeoutMs));
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

KyReference<KyData> KyVectorXLEthernetSource::captureFrame(int timeoutMs, KyTimerBase*, bool& error)
{
    error = false;
    const XlLibrary* xl = library();
    if (!xl || m_portHandle == XL_INVALID_PORTHANDLE)
        return KyReference<KyData>();
    XLstatus status = xl->xlEthReceive(m_portHandle, &m_event);
    if (status == XL_ERR_QUEUE_IS_EMPTY) {
        if (!waitForNotification(timeoutMs))
            return KyReference<KyData>();
        status = xl->xlEthReceive(m_portHandle, &m_event);
        if (status == XL_ERR_QUEUE_IS_EMPTY)
            return KyReference<KyData>();
    }
    if (status != XL_SUCCESS) {
        error = true;
        logMessage(QStringLiteral("ERROR: failed to read from Ethernet channel: ") + formatXLError(status));
        return KyReference<KyData>();
    }
    if (m_event.tag != XL_ETH_EVENT_TAG_FRAMERX)
        return KyReference<KyData>();
    const int dataLength = m_event.tagData.frameRx.dataLen;
    // The frame's bytes end with the event: a length that would reach past
    // it is a broken event, never a reason to read beyond the record.
    if (dataLength > XL_ETH_MAX_DATA_LEN) {
        error = true;
        logMessage(QStringLiteral("ERROR: failed to read from Ethernet channel: data length %1 beyond the frame")
                       .arg(dataLength));
        return KyReference<KyData>();
    }
    const int length = dataLength + 12;
    const char* bytes = reinterpret_cast<const char*>(&m_event) + XL_ETH_FRAME_OFFSET;
    const quint64 stamp = m_event.timeStampSync;
    const qint64 hardwareTime = qint64(stamp / 1000);
    const qint64 time = qint64(stamp - m_timeSync) / 1000;
    KyReference<KyEthernetFrameData> frame(
        new KyEthernetFrameData(QByteArray(bytes, length), length, hardwareTime, time));
    d->feedSubHandlerThread(frame.data());
    ++m_receivedFrameCount;
    return KyReference<KyData>(frame.data());
}

void KyVectorXLEthernetSource::closePort(bool logFailure)
{
    const XlLibrary* xl = library();
    const XLportHandle port = m_portHandle;
    m_portHandle = XL_INVALID_PORTHANDLE;
    m_notificationFd = -1;
    if (!xl || port == XL_INVALID_PORTHANDLE)
        return;
    const XLstatus status = xl->xlClosePort(port);
    if (status != XL_SUCCESS && logFailure)
        logMessage(QStringLiteral("ERROR: failed to close XL Ethernet device: ") + formatXLError(status));
}

void KyVectorXLEthernetSource::finishCapture()
{
    KyEthernetSource::finishCapture();
    if (m_portHandle != XL_INVALID_PORTHANDLE)
        closePort(true);
}

QList<KyReference<KyData>> KyVectorXLEthernetSource::computeStatistics(qint64)
{
    emit updateStatisticCounts(qlonglong(m_receivedFrameCount), 0, 0, 0);
    return QList<KyReference<KyData>>();
}
