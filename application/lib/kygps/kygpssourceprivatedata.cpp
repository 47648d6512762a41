// KyGPSSourcePrivateData: the event queue, the line handler the capture and
// the command sets share (capture thread), the output handed to the capture
// thread (any thread) and the serial device re-matching (GUI thread).
#include "kygpssourceprivatedata.h"

#include "kygpsdata.h"
#include "kygpsdevice.h"
#include "kygpsdeviceenumerator.h"
#include "kygpsdparser.h"
#include "kygpsfixtext.h"
#include "kygpslocationsensor.h"
#include "kygpssource.h"
#include "kyhalmanager.h"
#include "kynmeacommandset.h"
#include "kynmeaparser.h"
#include "kyqueue.h"
#include "kytimerbase.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QIODevice>
#include <QtCore/QMutexLocker>
#include <QtCore/QUrl>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

namespace {

// The enumeration count the device-change handler saw last; one value for
// the whole process (GUI thread).
qint64 g_lastEnumerationCount = -1;

} // namespace

KyGPSSourcePrivateData::KyGPSSourcePrivateData(KyProject* project_, KyGPSSource* source_)
    : project(project_)
    , source(source_)
    , nmeaParser(new KyNMEAParser())
{
    loopTimer.start();
}

KyGPSSourcePrivateData::~KyGPSSourcePrivateData()
{
    delete nmeaDevice;
}

QString KyGPSSourcePrivateData::scheme() const
{
    QMutexLocker lock(&configMutex);
    const QUrl url(deviceAddress);
    return url.isValid() ? url.scheme().toLower() : QString();
}

// --- Dispatcher and event queue (capture thread) ----------------------------

bool KyGPSSourcePrivateData::dispatchNMEALine(const QByteArray& line)
{
    const KyReference<KyTimerBase> clock = source->getCaptureTimer();
    return handleNMEALine(line, clock ? clock->elapsedInUs() : 0);
}

bool KyGPSSourcePrivateData::isDeviceOpen()
{
    return nmeaDevice != nullptr;
}

bool KyGPSSourcePrivateData::handleNMEALine(const QByteArray& line, qint64 timeInUs)
{
    emit source->nmeaLineReceived(KyGPSFixText::shown(line));
    const KyReference<KyGPSData> fix = nmeaParser->parse(timeInUs, line);
    if (fix)
        appendEvent(fix.get(), true);
    return true;
}

bool KyGPSSourcePrivateData::appendEvent(KyData* record, bool limited)
{
    QMutexLocker lock(&m_eventMutex);
    if (limited && m_events.size() > EventQueueLimit) {
        lock.unlock();
        source->logMessage(QStringLiteral("WARNING: event queue overflow, dropping data"));
        // A floating record nobody else holds goes with this reference.
        KyReference<KyData> drop(record);
        return false;
    }
    m_events.append(KyReference<KyData>(record));
    return true;
}

KyReference<KyData> KyGPSSourcePrivateData::takeEvent()
{
    QMutexLocker lock(&m_eventMutex);
    if (m_events.isEmpty())
        return {};
    return m_events.takeFirst();
}

void KyGPSSourcePrivateData::clearEvents()
{
    QMutexLocker lock(&m_eventMutex);
    m_events.clear();
}

// --- Output to the connection -----------------------------------------------

bool KyGPSSourcePrivateData::queueOutput(const QByteArray& bytes)
{
    QMutexLocker lock(&m_outputMutex);
    if (!nmeaDevice)
        return false;
    m_output.append(bytes);
    m_outputReady.wakeAll();
    return true;
}

void KyGPSSourcePrivateData::waitForOutput(int timeoutMs)
{
    {
        QMutexLocker lock(&m_outputMutex);
        if (!m_livePending && m_output.isEmpty())
            m_outputReady.wait(&m_outputMutex, QDeadlineTimer(qMax(0, timeoutMs)));
    }
    writeQueuedOutput();
    serveLiveOutput();
}

void KyGPSSourcePrivateData::serveLivePlayback(int timeoutMs)
{
    waitForOutput(timeoutMs);
    QIODevice* device = nmeaDevice;
    if (!device || deviceClosed)
        return;
    QString reason;
    if (drainAndCheckGone(device, reason))
        reportDeviceClosed(reason);
}

bool KyGPSSourcePrivateData::writeQueuedOutput()
{
    QByteArray bytes;
    {
        QMutexLocker lock(&m_outputMutex);
        bytes.swap(m_output);
    }
    QIODevice* device = nmeaDevice;
    // A device that went away takes nothing more (said once).
    if (bytes.isEmpty() || !device || deviceClosed)
        return true;
    if (device->write(bytes) != bytes.size()) {
        source->logMessage(QStringLiteral("ERROR: failed to send NMEA data - ") + device->errorString());
        return false;
    }
    device->waitForBytesWritten(OutputWaitMs);
    return true;
}

bool KyGPSSourcePrivateData::writeLiveOutput(const QByteArray& bytes, int waitMs, QString& errorText)
{
    if (bytes.isEmpty())
        return true;
    QMutexLocker lock(&m_outputMutex);
    if (!nmeaDevice) {
        errorText = QStringLiteral("device not open");
        return false;
    }
    m_liveBytes.append(bytes);
    m_livePending = true;
    m_liveServed = false;
    const quint64 ticket = ++m_liveTicket;
    // The capture thread wakes at once when it waits for output; the wait
    // here covers its write and the bytes going out.
    m_outputReady.wakeAll();
    QDeadlineTimer deadline(qMax(0, waitMs));
    while (!(m_liveServed && m_liveTicket == ticket)) {
        // In slices: once the live playback ends its capture thread serves
        // no more, and a stop must not wait here for the record's delay.
        if (deadline.hasExpired() || !source->isLivePlaybacking())
            break;
        m_outputDone.wait(&m_outputMutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
    }
    if (!m_liveServed) {
        // Not served in time: the request stays for the capture thread, which
        // writes it without anyone waiting for the result.
        return true;
    }
    errorText = m_liveError;
    return m_liveOk;
}

void KyGPSSourcePrivateData::serveLiveOutput()
{
    QByteArray bytes;
    {
        QMutexLocker lock(&m_outputMutex);
        if (!m_livePending)
            return;
        bytes.swap(m_liveBytes);
        m_livePending = false;
    }
    QIODevice* device = nmeaDevice;
    bool ok = device != nullptr && !deviceClosed;
    QString error = ok ? QString() : QStringLiteral("device closed");
    qint64 written = 0;
    if (ok && !bytes.isEmpty()) {
        written = device->write(bytes);
        ok = written == bytes.size();
        if (ok)
            ok = device->waitForBytesWritten(1000) || device->bytesToWrite() > 0;
        if (!ok) {
            error = device->errorString();
            // The waiting writer hears of a device that went away as that,
            // not as one more failed record.
            QString reason;
            if (drainAndCheckGone(device, reason))
                reportDeviceClosed(reason);
        }
    }
    QMutexLocker lock(&m_outputMutex);
    m_liveServed = true;
    m_liveOk = ok;
    m_liveError = error;
    if (ok)
        sentBytes += written;
    m_outputDone.wakeAll();
}

// --- Reading (capture thread) ----------------------------------------------

bool KyGPSSourcePrivateData::hasEvents()
{
    QMutexLocker lock(&m_eventMutex);
    return !m_events.isEmpty();
}

bool KyGPSSourcePrivateData::budgetSpent(int timeoutMs)
{
    return loopTimer.elapsed() > timeoutMs && !hasEvents();
}

void KyGPSSourcePrivateData::applyUpdateRate()
{
    const int rate = gpsUpdateRate.loadRelaxed();
    if (rate == appliedUpdateRate || !nmeaDevice)
        return;
    appliedUpdateRate = rate;
    KyReference<KyNMEACommandSet> commands;
    {
        QMutexLocker lock(&configMutex);
        commands = commandSet;
    }
    if (!commands) {
        source->logMessage(QStringLiteral("Not possible to set command update rate on this GPS device"));
        return;
    }
    if (!commands->setUpdateRate(this, *nmeaDevice, rate))
        source->logMessage(QStringLiteral("ERROR: failed to set update rate to %1 ms").arg(rate));
}

void KyGPSSourcePrivateData::handleLine(const QByteArray& bytes, KyTimerBase* timer)
{
    // By length: a line may begin with (or hold) a NUL byte.
    const QString line = QString::fromUtf8(bytes.constData(), bytes.size());
    receivedChars += line.size();
    const qint64 now = timer ? timer->elapsedInUs() : 0;
    switch (captureKind) {
    case GpsdKind:
        if (gpsdParser) {
            const KyReference<KyGPSData> fix = gpsdParser->parse(now, line);
            if (fix)
                appendEvent(fix.get(), true);
        }
        break;
    case ETestaKind: {
        // The unit's fields are read but make no record.
        const QStringList fields = line.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
        qCDebug(kyGps) << "eTesta fields" << fields;
        break;
    }
    default:
        handleNMEALine(bytes, now);
        break;
    }
}

bool KyGPSSourcePrivateData::handleBufferedLines(int timeoutMs, KyTimerBase* timer)
{
    if (lines.takeOverflowStart())
        source->logMessage(QStringLiteral("WARNING: GPS line longer than %1 bytes, dropping the rest of it")
                               .arg(KyGPSLineBuffer::MaxLineBytes));
    QByteArray line;
    while (lines.takeLine(line)) {
        handleLine(line, timer);
        if (timeoutMs >= 0 && budgetSpent(timeoutMs))
            return false;
    }
    return true;
}

qint64 KyGPSSourcePrivateData::readAvailable(QIODevice* device)
{
    // Enough for many lines, little enough that a flood is held back by the
    // connection rather than by memory here.
    constexpr qint64 MaxReadBytes = 64 * 1024;
    qint64 total = 0;
    if (auto* udp = qobject_cast<QUdpSocket*>(device)) {
        while (total < MaxReadBytes && udp->hasPendingDatagrams()) {
            const QByteArray datagram = udp->receiveDatagram().data();
            lines.appendDatagram(datagram);
            total += datagram.size();
        }
        return total;
    }
    char buffer[16 * 1024];
    while (total < MaxReadBytes) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        lines.appendStream(buffer, n);
        total += n;
    }
    return total;
}

bool KyGPSSourcePrivateData::deviceGone(QIODevice* device, QString& reason) const
{
    if (auto* socket = qobject_cast<QAbstractSocket*>(device)) {
        // A datagram socket has no peer to lose.
        if (socket->socketType() != QAbstractSocket::TcpSocket || socket->state() == QAbstractSocket::ConnectedState)
            return false;
        reason = socket->errorString();
        return true;
    }
    // The serial port: the far end went away (the adapter removed, the other
    // side of a pseudo terminal closed).
    if (captureKind == SerialKind && device->errorString().startsWith(QLatin1String("ReadFile failed"))) {
        reason = device->errorString();
        return true;
    }
    if (!device->isOpen()) {
        reason = device->errorString();
        return true;
    }
    return false;
}

bool KyGPSSourcePrivateData::drainAndCheckGone(QIODevice* device, QString& reason)
{
    // As much as one read takes at most: a flood is held back by the
    // connection, not by this thread.
    constexpr qint64 MaxDropBytes = 64 * 1024;
    qint64 dropped = 0;
    if (auto* udp = qobject_cast<QUdpSocket*>(device)) {
        while (dropped < MaxDropBytes && udp->hasPendingDatagrams()) {
            dropped += qMax<qint64>(1, udp->pendingDatagramSize());
            udp->readDatagram(nullptr, 0);
        }
        return false;
    }
    // Takes in what arrived, and an end of the stream.
    device->waitForReadyRead(0);
    char buffer[4096];
    while (dropped < MaxDropBytes && device->isOpen()) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        dropped += n;
    }
    return deviceGone(device, reason);
}

void KyGPSSourcePrivateData::reportDeviceClosed(const QString& reason)
{
    if (deviceClosed)
        return;
    deviceClosed = true;
    source->logMessage(
        QStringLiteral("ERROR: GPS device %1 closed: %2").arg(source->getDeviceAddress(), reason));
    emit source->abort();
}

void KyGPSSourcePrivateData::readDevice(int timeoutMs, KyTimerBase* timer)
{
    QIODevice* device = nmeaDevice;
    if (!device)
        return;
    for (;;) {
        writeQueuedOutput();
        if (!handleBufferedLines(timeoutMs, timer) || hasEvents())
            return;
        // The rate goes out before the first bytes are taken, so that the
        // receiver's answer and the lines that come with it reach the command
        // set in their order.
        if (captureKind == SerialKind && device->bytesAvailable() > 0)
            applyUpdateRate();
        if (readAvailable(device) > 0)
            continue;
        const qint64 left = timeoutMs - loopTimer.elapsed();
        if (left <= 0)
            return;
        if (device->waitForReadyRead(int(left)))
            continue;
        QString reason;
        if (!deviceGone(device, reason))
            return; // silent: the wait took the time-out
        // What came before the end still counts; the end of the stream ends
        // the last line.
        readAvailable(device);
        lines.endOfStream();
        handleBufferedLines(-1, timer);
        reportDeviceClosed(reason);
        return;
    }
}

void KyGPSSourcePrivateData::readNetworkQueue(int timeoutMs, KyTimerBase* timer)
{
    writeQueuedOutput();
    bool timedOut = false;
    KyRefCountingObjBase* object = networkQueue->get(timeoutMs, &timedOut);
    if (!object)
        return;
    const KyReference<KyData> payload = KyReference<KyData>::adopt(static_cast<KyData*>(object));
    if (networkDatagrams)
        lines.appendDatagram(payload->toByteArray());
    else
        lines.appendStream(payload->toByteArray());
    handleBufferedLines(-1, timer);
}

void KyGPSSourcePrivateData::closeDevice()
{
    QIODevice* device = nmeaDevice;
    {
        QMutexLocker lock(&m_outputMutex);
        nmeaDevice = nullptr;
        m_output.clear();
        m_liveBytes.clear();
        m_livePending = false;
        m_liveServed = true;
        m_liveOk = false;
        m_liveError = QStringLiteral("device closed");
        m_outputDone.wakeAll();
    }
    if (device) {
        device->close();
        delete device;
    }
}

// --- Serial device matching (GUI thread) ------------------------------------

void KyGPSSourcePrivateData::hwDeviceAddedRemoved()
{
    qCDebug(kyGps) << "GPS: re-enumerating";
    const qint64 count = KyHALManager::instance()->getEnumerationCount();
    if (count != g_lastEnumerationCount) {
        KyGPSSource::clearSerialDeviceList();
        source->getDeviceList(); // enumerates
        g_lastEnumerationCount = count;
        rematchSerialDevice();
    }
    emit source->propertyChanged(QStringLiteral("device"));
    emit source->update(source);
}

void KyGPSSourcePrivateData::rematchSerialDevice()
{
    if (scheme() != QLatin1String("rs232"))
        return;
    const QList<KyReference<KyGPSDevice>> devices = KyGPSSource::getSerialDevices();
    const QString port = source->getDeviceAddress().mid(8);
    if (!deviceDescription.isEmpty()) {
        for (const KyReference<KyGPSDevice>& device : devices) {
            if (device->getPortName() == port && device->getDeviceDescription() == deviceDescription) {
                qCDebug(kyGps) << "GPS device still matching";
                return;
            }
        }
        for (const KyReference<KyGPSDevice>& device : devices) {
            if (device->getDeviceDescription() == deviceDescription) {
                qCDebug(kyGps) << "Found COM port with matching description" << deviceDescription;
                source->setDeviceAddress(QStringLiteral("RS232://") + device->getPortName(),
                                         device->getDeviceDescription());
                emit source->refreshAllProperties();
                emit source->displayTextChanged();
                return;
            }
        }
        return;
    }
    qCWarning(kyGps) << "WARNING: GPS device description is empty";
    for (const KyReference<KyGPSDevice>& device : devices) {
        if (device->getPortName() == port)
            deviceDescription = device->getDeviceDescription();
    }
}
