// KyGPSSource: the capture hooks the packet worker calls on its own thread
// (setupSourceForCapture, captureFrame, finishCapture; captureFrame on the
// live capture thread during live playback) and the live playback hooks of
// the playback thread.
#include "kygpssource.h"

#include "kygpsdata.h"
#include "kygpsdparser.h"
#include "kygpslocationsensor.h"
#include "kygpssourceprivatedata.h"
#include "kynmeacommandset.h"
#include "kynmeaparser.h"
#include "kyqueue.h"
#include "kyserialportdevice.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>

namespace {

constexpr int ConnectTimeoutMs = 5000;

KySerialPortDevice::Parity parityOf(int index)
{
    switch (index) {
    case 0:
        return KySerialPortDevice::NoParity;
    case 1:
        return KySerialPortDevice::EvenParity;
    case 2:
        return KySerialPortDevice::OddParity;
    case 3:
        return KySerialPortDevice::SpaceParity;
    case 4:
        return KySerialPortDevice::MarkParity;
    default:
        return KySerialPortDevice::UnknownParity;
    }
}

KySerialPortDevice::StopBits stopBitsOf(int stopBits)
{
    switch (stopBits) {
    case 1:
        return KySerialPortDevice::OneStop;
    case 2:
        return KySerialPortDevice::TwoStop;
    default:
        return KySerialPortDevice::UnknownStopBits;
    }
}

// The addresses a UDP GPS source may listen on for the URL's host: an
// address literal as it is, a host name as the resolver gives it (IPv4
// first); empty only for a name that does not resolve (errorText set).
QList<QHostAddress> listenAddresses(const QString& host, QString& errorText)
{
    if (host.isEmpty())
        return {QHostAddress(QHostAddress::Any)};
    const QHostAddress literal(host);
    if (!literal.isNull())
        return {literal};
    // On the worker thread, which may wait for the resolver.
    const QHostInfo info = QHostInfo::fromName(host);
    QList<QHostAddress> addresses;
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            addresses.append(a);
    }
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            addresses.append(a);
    }
    if (addresses.isEmpty())
        errorText = info.errorString();
    return addresses;
}

// The UDP socket bound to the URL's host and port, or null (logged). A host
// name binds the first of its addresses that is this machine's, so that a
// name listens no wider than the address it stands for; a name of another
// host is refused as its address would be.
QUdpSocket* bindUdp(KyGPSSource* source, const QUrl& url)
{
    QString errorText;
    const QList<QHostAddress> addresses = listenAddresses(url.host(QUrl::FullyDecoded), errorText);
    for (const QHostAddress& address : addresses) {
        auto* socket = new QUdpSocket();
        if (socket->bind(address, quint16(url.port(0))))
            return socket;
        // The first refusal says why (a foreign address: not available).
        if (errorText.isEmpty())
            errorText = socket->errorString();
        delete socket;
    }
    source->logMessage(QStringLiteral("ERROR: error binding UDP port: %1").arg(errorText));
    return nullptr;
}

// A TCP connection to the URL's host and port, or null (message logged with
// host and port).
QTcpSocket* connectTcp(KyGPSSource* source, const QUrl& url, const QString& timeoutMessage)
{
    auto* socket = new QTcpSocket();
    const QString host = url.host(QUrl::FullyDecoded);
    const int port = url.port(0);
    socket->connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket->waitForConnected(ConnectTimeoutMs)) {
        source->logMessage(timeoutMessage.arg(host).arg(port));
        delete socket;
        return nullptr;
    }
    return socket;
}

} // namespace

bool KyGPSSource::setupSourceForCapture()
{
    const QUrl url(getDeviceAddress());
    const QString scheme = url.scheme().toLower();
    const KyReference<KyDataSource> network = getNetworkSource();
    // The three network schemes read a socket source's payloads when one is
    // set.
    const auto takeNetworkQueue = [&] {
        d->networkQueue = network->acquireDataQeue();
        d->networkQueueSource = network;
        // A UDP socket source hands on datagrams; a TCP one stream bytes.
        d->networkDatagrams = network->getType() == QLatin1String("udp-socket");
    };

    // A previous capture that failed half-way leaves nothing behind.
    d->lines.clear();
    d->deviceClosed = false;
    d->noReceiverWarned = false;
    d->networkDatagrams = false;

    if (scheme == QLatin1String("system")) {
        d->captureKind = KyGPSSourcePrivateData::SystemKind;
        d->locationSensor = new KyGPSLocationSensor(getCaptureTimer().get());
        if (!d->locationSensor->activate(getLocationSensorIndex())) {
            logMessage(QStringLiteral("ERROR: failed to activate location-sensor"));
            return false;
        }
        if (!d->locationSensor->setReportInterval(unsigned(getGPSUpdateRateInMs())))
            logMessage(QStringLiteral("ERROR: failed to set update intervall on location-sensor"));
    } else if (scheme == QLatin1String("tcp")) {
        if (network) {
            takeNetworkQueue();
        } else {
            QTcpSocket* socket =
                connectTcp(this, url, QStringLiteral("ERROR: timeout connecting to host %1:%2"));
            if (!socket)
                return false;
            QMutexLocker lock(&d->captureMutex);
            d->nmeaDevice = socket;
        }
        d->captureKind = KyGPSSourcePrivateData::TcpKind;
    } else if (scheme == QLatin1String("udp") || scheme == QLatin1String("etesta")) {
        if (network) {
            takeNetworkQueue();
        } else {
            QUdpSocket* socket = bindUdp(this, url);
            if (!socket)
                return false;
            QMutexLocker lock(&d->captureMutex);
            d->nmeaDevice = socket;
        }
        d->captureKind = scheme == QLatin1String("udp") ? KyGPSSourcePrivateData::UdpKind
                                                         : KyGPSSourcePrivateData::ETestaKind;
    } else if (scheme == QLatin1String("gpsd")) {
        if (network) {
            // A socket source delivers payloads, not a gpsd session that can
            // be asked for reports.
            logMessage(QStringLiteral("ERROR: a gpsd service cannot be read through a network source"));
            return false;
        }
        QTcpSocket* socket = connectTcp(this, url, QStringLiteral("ERROR: timeout connecting to gpsd service %1:%2"));
        if (!socket)
            return false;
        // gpsd streams reports only to a client that asks for them.
        socket->write(QByteArrayLiteral("?WATCH={\"enable\":true,\"json\":true}\n"));
        socket->waitForBytesWritten(KyGPSSourcePrivateData::OutputWaitMs);
        QMutexLocker lock(&d->captureMutex);
        d->gpsdParser = new KyGPSdParser();
        d->nmeaDevice = socket;
        d->captureKind = KyGPSSourcePrivateData::GpsdKind;
    } else if (scheme == QLatin1String("rs232")) {
        const QString port = getDeviceAddress().mid(8);
        qCDebug(kyGps) << "RS232 device address: " << port;
        auto* serial = new KySerialPortDevice(port);
        serial->configurePort(d->baudRate, KySerialPortDevice::DataBits(d->dataBits), parityOf(d->parityIndex),
                              stopBitsOf(d->stopBits));
        if (!serial->open(QIODevice::ReadWrite)) {
            logMessage(QStringLiteral("ERROR: failed to open RS232 device: %1").arg(serial->errorString()));
            delete serial;
            return false;
        }
        QMutexLocker lock(&d->captureMutex);
        d->captureKind = KyGPSSourcePrivateData::SerialKind;
        d->nmeaDevice = serial;
    } else {
        logMessage(QStringLiteral("ERROR: not supported protocol \"%1\"").arg(scheme));
        return false;
    }

    d->nmeaParser->reset();
    d->appliedUpdateRate = 0;
    d->clearEvents();
    d->liveOutputOk = false;
    d->sentBytes = 0;
    d->receivedChars = 0;
    return true;
}

KyReference<KyData> KyGPSSource::captureFrame(int timeoutMs, KyTimerBase* timer, bool&)
{
    KyReference<KyData> event = d->takeEvent();
    if (event)
        return event;
    if (isLivePlaybacking()) {
        // The records come from livePlaybackFrame; meanwhile this thread
        // writes what the playback hands it and watches the device.
        d->serveLivePlayback(timeoutMs);
        return d->takeEvent();
    }
    if (d->deviceClosed) {
        // Said once; the project stops the capture. Until then the worker
        // waits here instead of turning.
        QThread::msleep(ulong(qMax(0, timeoutMs)));
        return d->takeEvent();
    }
    d->loopTimer.restart();
    switch (d->captureKind) {
    case KyGPSSourcePrivateData::SystemKind:
        if (!d->locationSensor)
            return {};
        return KyReference<KyData>(d->locationSensor->getNextData(timeoutMs).get());
    case KyGPSSourcePrivateData::TcpKind:
    case KyGPSSourcePrivateData::UdpKind:
    case KyGPSSourcePrivateData::ETestaKind:
        if (d->networkQueue)
            d->readNetworkQueue(timeoutMs, timer);
        else
            d->readDevice(timeoutMs, timer);
        break;
    case KyGPSSourcePrivateData::GpsdKind:
    case KyGPSSourcePrivateData::SerialKind:
        d->readDevice(timeoutMs, timer);
        break;
    default:
        break;
    }
    return d->takeEvent();
}

void KyGPSSource::finishCapture()
{
    closeCapturePacketDataFile();
    QMutexLocker lock(&d->captureMutex);
    QIODevice* device = d->nmeaDevice;
    // A service that went away hears nothing more.
    if (d->captureKind == KyGPSSourcePrivateData::GpsdKind && device && !d->deviceClosed) {
        device->write(QByteArrayLiteral("?WATCH={\"enable\":false}\n"));
        device->waitForBytesWritten(KyGPSSourcePrivateData::OutputWaitMs);
    }
    d->gpsdParser = nullptr;
    d->closeDevice();
    if (d->networkQueue) {
        d->networkQueueSource->releaseDataQueue(d->networkQueue);
        d->networkQueue = nullptr;
        d->networkQueueSource = nullptr;
    }
    d->locationSensor = nullptr;
    d->lines.clear();
}

void KyGPSSource::preLivePlaybackFrame(KyReference<KyData> frame, qint64& delayUs)
{
    // A device that went away was reported once, with an abort; its records
    // are not failures one by one.
    if (d->deviceClosed) {
        d->liveOutputOk = true;
        return;
    }
    // A bound UDP socket has no peer, a network source or the location
    // service no way out: nothing is sent, said once.
    const bool noReceiver = !d->nmeaDevice || d->captureKind == KyGPSSourcePrivateData::UdpKind
        || d->captureKind == KyGPSSourcePrivateData::ETestaKind;
    if (noReceiver) {
        if (!d->noReceiverWarned)
            logMessage(QStringLiteral("WARNING: GPS device %1 has no receiver for live data, nothing is sent")
                           .arg(getDeviceAddress()));
        d->noReceiverWarned = true;
        d->liveOutputOk = true;
        return;
    }
    // The recorded lines as they were received.
    auto* fix = dynamic_cast<KyGPSData*>(frame.get());
    const QList<QByteArray> parts = fix ? fix->getNMEABytes().split('\n') : QList<QByteArray>();
    QByteArray buffer;
    for (const QByteArray& part : parts) {
        if (!isLivePlaybacking())
            break;
        if (part.isEmpty())
            continue;
        buffer += part;
        buffer += "\r\n";
    }
    QElapsedTimer took;
    took.start();
    QString error;
    if (!d->writeLiveOutput(buffer, int(delayUs / 1000), error)) {
        if (d->deviceClosed) {
            d->liveOutputOk = true; // the capture thread reported it
            return;
        }
        logMessage(QStringLiteral("ERROR: failed to output live-data - ") + error);
        d->liveOutputOk = false;
        return;
    }
    delayUs -= took.nsecsElapsed() / 1000;
    if (delayUs < 0)
        incXRunCount();
    d->liveOutputOk = true;
}

bool KyGPSSource::livePlaybackFrame(KyReference<KyData> frame)
{
    if (frame)
        d->appendEvent(frame.get(), false);
    return d->liveOutputOk;
}

QList<KyReference<KyData>> KyGPSSource::computeStatistics(qint64)
{
    emit updateStatisticCounts(d->receivedChars.loadRelaxed(), d->sentBytes.loadRelaxed(), getXRunCount(), 0);
    return {};
}
