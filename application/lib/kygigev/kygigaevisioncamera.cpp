#include "kygigaevisioncamera.h"
#include "kygigaevisionstreamthread.h"

#include "kytimerbase.h"

#include <QtNetwork/QUdpSocket>

class KyGigaEVisionCameraPrivate
{
public:
    KyReference<KyGigaEVisionDevice> device;
    KyGigaEVisionStreamThread* thread = nullptr;
    qint64 nextHeartBeat = -1;
    int heartBeatFailures = 0;
    cv::Mat frame;
    quint64 droppedBefore = 0;
};

KyGigaEVisionCamera::KyGigaEVisionCamera(KyGigaEVisionDevice* device) : d(new KyGigaEVisionCameraPrivate)
{
    d->device = device;
}

KyGigaEVisionCamera::~KyGigaEVisionCamera()
{
    stopCapture();
    if (d->device && d->device->isOpen())
        d->device->close();
    delete d;
}

bool KyGigaEVisionCamera::startCapture()
{
    stopCapture();
    KyGigaEVisionDevice* device = d->device.data();
    if (!device || !device->takeControl())
        return false;
    quint32 packetRegister = 0;
    if (!device->command(QStringLiteral("AcquisitionStop"))
        || !device->readRegister(KyGigaEVisionDevice::StreamChannelPacketSizeRegister, packetRegister)) {
        device->leaveControl();
        return false;
    }
    const int packetSize = int(packetRegister & 0xFFFF);
    auto* socket = new QUdpSocket;
    if (!socket->bind(device->getLocalAddress(), 0)) {
        qCDebug(kyGigEV).noquote() << "ERROR: failed to bind streaming socket" << socket->errorString();
        delete socket;
        device->leaveControl();
        return false;
    }
    qCDebug(kyGigEV) << "Stream socket" << socket->localAddress() << socket->localPort() << socket->peerPort();
    if (!device->setInteger(QStringLiteral("GevSCDA"), qint32(socket->localAddress().toIPv4Address()))
        || !device->setInteger(QStringLiteral("GevSCPHostPort"), qint32(socket->localPort()))) {
        delete socket;
        device->leaveControl();
        return false;
    }
    d->thread = new KyGigaEVisionStreamThread(d, socket, packetSize, device->getDeviceAddress());
    d->heartBeatFailures = 0;
    d->nextHeartBeat = KyTimerBase::getCurrentTimeInUs() + 1000000;
    if (!device->command(QStringLiteral("AcquisitionStart"))) {
        stopCapture();
        return false;
    }
    d->frame = cv::Mat();
    d->thread->start(QThread::TimeCriticalPriority);
    return true;
}

void KyGigaEVisionCamera::stopCapture()
{
    if (!d->thread)
        return;
    d->device->command(QStringLiteral("AcquisitionStop"));
    d->thread->stop();
    d->thread->wait();
    d->droppedBefore += d->thread->droppedFrames();
    delete d->thread;
    d->thread = nullptr;
    d->nextHeartBeat = -1;
    d->device->leaveControl();
}

bool KyGigaEVisionCamera::grabFrame()
{
    if (!d->thread)
        return false;
    if (KyTimerBase::getCurrentTimeInUs() >= d->nextHeartBeat) {
        if (d->device->sendHeartBeat()) {
            d->heartBeatFailures = 0;
        } else if (++d->heartBeatFailures > 3) {
            qCDebug(kyGigEV) << "No response from GigE vision device";
            stopCapture();
            d->frame = cv::Mat();
            return false;
        }
        d->nextHeartBeat += 1000000;
    }
    d->frame = d->thread->takeFrame();
    return !d->frame.empty();
}

cv::Mat KyGigaEVisionCamera::retrieveFrame()
{
    return d->frame;
}

quint64 KyGigaEVisionCamera::getDroppedFrameCount() const
{
    return d->droppedBefore + (d->thread ? d->thread->droppedFrames() : 0);
}

static int readInteger(KyGigaEVisionDevice* device, const char* name)
{
    qint32 value = 0;
    return device && device->getInteger(QLatin1String(name), value) ? value : 0;
}

int KyGigaEVisionCamera::getVideoWidth() { return readInteger(d->device.data(), "Width"); }
int KyGigaEVisionCamera::getVideoHeight() { return readInteger(d->device.data(), "Height"); }
int KyGigaEVisionCamera::getFPS() { return readInteger(d->device.data(), "MaxFrameRate"); }
bool KyGigaEVisionCamera::setVideoWidth(int width) { return d->device->setInteger(QStringLiteral("Width"), width); }
bool KyGigaEVisionCamera::setVideoHeight(int height) { return d->device->setInteger(QStringLiteral("Height"), height); }
bool KyGigaEVisionCamera::setFPS(int fps) { return d->device->setInteger(QStringLiteral("MaxFrameRate"), fps); }
