/*
 * Captures one video source on its own thread, from opening and claiming the device to releasing
 * both. run() opens the device and then loops: retrieve a frame, fit it to a fixed time grid,
 * store it through the ring buffer, pass it to the source's listeners. record() and breakRecord()
 * change the record state under m_mutex from another thread; the log itself is created by the
 * capture thread with the next stored frame. Device claims are shared by the whole process under a
 * separate mutex. To end a capture, call requestStop() and then finishAndDelete().
 */
#include "kyvideocapturethread.h"

#include "kycvvideocapture.h"
#include "kyflipimagepreprocessor.h"
#include "kygigaevisioncamera.h"
#include "kygigaevisiondiscovery.h"
#include "kyimagepreprocessor.h"
#include "kyimagepreprocessordescriptor.h"
#include "kyiplimagedata.h"
#include "kyrotateimagepreprocessor.h"
#include "kyvideoio.h"
#include "kyvideosource.h"
#include "kyvideosourceprivate.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>

namespace {

// Local device indices in use by capture threads of this process.
QMutex& busyMutex()
{
    // A function-local static is built on first use and its initialisation is thread-safe, so the
    // mutex exists before any capture thread can ask for it. It guards both sets below; hold it
    // for every read or change of them.
    static QMutex mutex;
    return mutex;
}

QSet<int>& busyDevices()
{
    static QSet<int> devices;
    return devices;
}

// GigE Vision cameras in use, by MAC text. Their device number is a list
// position, not a local capture index, and may equal a local camera's.
QSet<QString>& busyGigECameras()
{
    static QSet<QString> cameras;
    return cameras;
}

} // namespace

KyVideoCaptureThread::KyVideoCaptureThread(KyReference<KyTimerBase> clock, KyVideoSource* source)
    : m_source(source)
    , m_clock(std::move(clock))
{
    m_ringBuffer = source->createRingBuffer();
    m_device = source->d->device;
    m_deviceName = source->getRawDeviceName();
    m_deviceList = source->d->deviceList;
    m_forceTCP = source->getForceTCPOption();
    m_resolution = QSize(source->d->resolutionWidth, source->d->resolutionHeight);
    // At least 1, because the rate is the divisor in every period and grid calculation of this
    // class.
    m_frameRate = std::max(1, source->getFrameRate());
    m_rotation = source->getVideoRotation();
    m_flip = source->getVideoFlip();
    m_preTriggerInUs = source->d->preTriggerTimeInUs;
    m_preProcessors = source->getActivePreProcessors();
    m_encoder = source->getEncoderSettings();
    if (m_device == -2) {
        m_captureURL = source->getCaptureNetworkURL();
        // Log lines name the camera without user name or password.
        m_deviceName = QUrl(m_deviceName).adjusted(QUrl::RemoveUserInfo).toString();
    } else {
        // The prefix "GigE[" is five characters long, so the MAC starts at index 5. For
        // "GigE[AB]cam" the bracket is at 7 and mid(5, 2) gives "AB". Without a closing bracket
        // m_gigeMac stays empty, and openVideoDevice() then fails before it claims anything.
        const int close = m_deviceName.indexOf(QLatin1Char(']'));
        if (m_deviceName.startsWith(QLatin1String("GigE[")) && close >= 5)
            m_gigeMac = m_deviceName.mid(5, close - 5);
        if (m_deviceName.startsWith(QLatin1String("SXPF[")))
            m_localIndex = source->registerSolectrixCaptureOpener();
        else
            m_localIndex = KyVideoSource::getLocalCaptureIndex(m_deviceName);
    }
}

KyVideoCaptureThread::~KyVideoCaptureThread() = default;

void KyVideoCaptureThread::requestStop()
{
    m_running = false;
}

// Does not clear m_running itself. Unless requestStop() came first, wait() lasts until the capture
// ends on its own through a failure. The object is gone on return, so the caller must drop its
// pointer.
void KyVideoCaptureThread::finishAndDelete()
{
    {
        // The lock protects m_capture against being reset by run(). It has to be released before
        // wait(), because run() takes the same mutex for its cleanup and the two threads would
        // otherwise block each other for good.
        QMutexLocker lock(&m_mutex);
        if (m_capture && (m_device == -2 || m_deviceName.startsWith(QLatin1String("SXPF["))))
            m_capture->set(kyvio::CAP_PROP_CANCEL, 0);
    }
    if (!isFinished())
        wait();
    delete this;
}

bool KyVideoCaptureThread::isVideoDeviceBusy(int index)
{
    QMutexLocker lock(&busyMutex());
    return busyDevices().contains(index);
}

qint64 KyVideoCaptureThread::idealTime(qint64 frameCount) const
{
    // Computed from the start for every frame, multiplying before dividing, so rounding never adds
    // up. At 30 fps frame 1 is due at 33333 µs and frame 3 at exactly 100000 µs, where adding up
    // rounded periods would give 99999.
    return m_captureStart + frameCount * 1000000 / m_frameRate;
}

// Only logs and signals the abort; it does not end the loop. Each caller has to return or break
// afterwards.
void KyVideoCaptureThread::fail(const QString& message)
{
    m_source->logMessage(message);
    emit m_source->abort();
}

void KyVideoCaptureThread::record(const QString& logFilePath, qint64 startTimeInUs)
{
    QMutexLocker lock(&m_mutex);
    m_logFilePath = logFilePath;
    m_encoder = m_source->getEncoderSettings();
    const qint64 d = startTimeInUs - m_captureStart;
    // How far the start lies past the last grid point. At 25 fps with d = 110000 the inner
    // division gives 2 whole frames, which is 80000 µs, so the phase is 30000 µs.
    const int phase = int(d - (d * m_frameRate / 1000000) * 1000000 / m_frameRate);
    m_source->d->recordStartPhase = phase;
    // A value of 0 or more is what makes storeFrame() open a log. With a start at 5000000, a
    // pre-trigger of 2000000 and a break at 4000000, the record begins at 4000000. The break time
    // starts at 0, so an early start with a long pre-trigger still does not go negative and look
    // like "no record".
    m_recordStart = std::max(startTimeInUs - m_preTriggerInUs, m_lastBreakTime);
}

void KyVideoCaptureThread::breakRecord(qint64 breakTimeInUs)
{
    QMutexLocker lock(&m_mutex);
    // Must come before m_recordStart is reset, since the drained frames are written against the
    // start of the record they belong to.
    drainAndCloseLog();
    // Also when no frame reached a log yet: the requested record ends here,
    // and no frame from before the break reaches the next one.
    m_lastBreakTime = breakTimeInUs;
    m_recordStart = -1;
}

void KyVideoCaptureThread::drainAndCloseLog()
{
    // Without an open log the ring buffer is left as it is: its frames are the pre-trigger history
    // for a coming record.
    if (m_log) {
        while (!m_ringBuffer->isEmpty()) {
            KyReference<KyData> frame = m_ringBuffer->readData();
            if (frame)
                m_log->writeFrame(static_cast<KyIplImageData*>(frame.data()), m_recordStart);
        }
        m_log->close();
        m_log = nullptr;
    }
    m_logFilePath.clear();
}

void KyVideoCaptureThread::run()
{
    setPriority(QThread::TimeCriticalPriority);
    try {
        std::shared_ptr<kyvio::VideoCapture> capture = openVideoDevice();
        if (capture) {
            {
                QMutexLocker lock(&m_mutex);
                m_capture = capture;
            }
            if (m_dualStream)
                captureDualStreamFrames();
            else
                captureFrames();
        }
    } catch (const cv::Exception& e) {
        fail(QStringLiteral("CV Exception: %1 from %2")
                 .arg(QString::fromStdString(e.err), QString::fromStdString(e.func)));
    }
    // Reached after a normal end, a failed open and a caught cv::Exception alike, so device, claim
    // and log are given up on each of these paths. m_mutex is taken before busyMutex() here; code
    // that needs both must keep that order to avoid a deadlock.
    QMutexLocker lock(&m_mutex);
    if (m_capture) {
        m_capture->release();
        m_capture.reset();
    }
    // Only a thread that entered a claim removes one. A thread turned away because the device was
    // busy would otherwise erase the claim of the thread still using it.
    if (m_claimed) {
        QMutexLocker busy(&busyMutex());
        if (m_gigeMac.isEmpty())
            busyDevices().remove(m_localIndex >= 0 ? m_localIndex : m_device);
        else
            busyGigECameras().remove(m_gigeMac);
        m_claimed = false;
    }
    drainAndCloseLog();
    m_lastBreakTime = 0;
    m_recordStart = -1;
    qCDebug(kyVidCapture) << "Capture thread finished XRUN:" << m_overrunCount.load()
                          << " frame_count:" << m_frameCount.load();
}

std::shared_ptr<kyvio::VideoCapture> KyVideoCaptureThread::openVideoDevice()
{
    if (m_device == -2) {
        QString url = m_captureURL;
        if (m_forceTCP && url.startsWith(QLatin1String("rtsp://")))
            url = QStringLiteral("force_tcp,") + url;
        auto capture = std::make_shared<kyvio::VideoCapture>(url.toUtf8().toStdString(), kyvio::CAP_FFMPEG);
        if (!capture->isOpened()) {
            fail(QStringLiteral("Failed to open network camera @ %1").arg(m_deviceName));
            return nullptr;
        }
        {
            // Published so that finishAndDelete can cancel a blocking start.
            QMutexLocker lock(&m_mutex);
            m_capture = capture;
        }
        if (capture->start())
            return capture;
        {
            QMutexLocker lock(&m_mutex);
            m_capture->release();
            m_capture.reset();
        }
        fail(QStringLiteral("Failed to start network camera @ %1").arg(m_deviceName));
        return nullptr;
    }

    // Held until this method returns, so no second thread can pass the busy check between this
    // check and the claim at the end. It also means that local devices open one at a time and that
    // isVideoDeviceBusy() waits while one is opening.
    QMutexLocker busy(&busyMutex());
    // run() removes the claim with the same expression; change both together, or the device stays
    // busy for the rest of the process.
    const int key = m_localIndex >= 0 ? m_localIndex : m_device;
    if (m_gigeMac.isEmpty() ? busyDevices().contains(key) : busyGigECameras().contains(m_gigeMac)) {
        fail(QStringLiteral("Video device %1 is busy, project is probably missconfigured").arg(m_device));
        return nullptr;
    }
    qCDebug(kyVidCapture) << "NVidia check" << m_device << m_deviceList;
    std::shared_ptr<kyvio::VideoCapture> capture;
    bool ov5693 = false;
    if (m_deviceName.startsWith(QLatin1String("GigE["))) {
        // Each failure aborts: a source that is neither ready nor aborted
        // would hold the project in Preparing.
        const int p = m_deviceName.indexOf(QLatin1Char(']'));
        const QString mac = p < 5 ? m_deviceName : m_deviceName.mid(5, p - 5);
        KyReference<KyGigaEVisionDevice> device;
        if (p >= 5)
            device = getGigaEVisionDiscoveryInstance()->getDeviceMathcingMac(mac);
        if (!device) {
            fail(QStringLiteral("ERROR: faileed to enumerate GigE Vision device: ") + mac);
            return nullptr;
        }
        if (!device->open()) {
            fail(QStringLiteral("ERROR: failed to initialize GigE Vision device: ") + mac);
            return nullptr;
        }
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(device.data()));
        capture = std::make_shared<KyCVVideoCapture>(camera.data());
    } else if (m_device >= 0 && m_device < m_deviceList.size() - 1
               && m_deviceList.at(m_device + 1).contains(QLatin1String("ov5693"))
               && m_deviceList.at(m_device + 1).contains(QLatin1String("NVidia"))) {
        // This sensor gets its size and rate through the pipeline text, so the property calls
        // further down are skipped for it. Without a configured size it runs at 640 x 480.
        ov5693 = true;
        const bool sized = m_resolution.width() > 0 && m_resolution.height() > 0;
        const int width = sized ? m_resolution.width() : 640;
        const int height = sized ? m_resolution.height() : 480;
        const QString fps = QString::number(m_frameRate);
        const QString pipeline =
            QStringLiteral("nvcamerasrc sensor-id=") + QString::number(m_device) + QStringLiteral(" fpsRange=\"") + fps
            + QStringLiteral(".0 ") + fps + QStringLiteral(".0\" ! video/x-raw(memory:NVMM), width=(int)")
            + QString::number(width) + QStringLiteral(", height=(int)") + QString::number(height)
            + QStringLiteral(" , format=(string)I420, framerate=(fraction)") + fps
            + QStringLiteral("/1 ! nvvidconv flip-method=0 ! video/x-raw, format=(string)BGRx ! videoconvert ! "
                             "video/x-raw, format=(string)BGR ! appsink");
        qCDebug(kyVidCapture) << "IS OV5693";
        qCDebug(kyVidCapture) << "Starting capture for NVidia OV5893 sensor - " << pipeline;
        capture = std::make_shared<kyvio::VideoCapture>(pipeline.toLocal8Bit().toStdString(), kyvio::CAP_GSTREAMER);
    } else if (m_deviceName.startsWith(QLatin1String("DXS[")) && m_deviceName.contains(QLatin1String("depthcam"))
               && m_deviceName.contains(QLatin1String("rs-device"))) {
        const int p = m_deviceName.indexOf(QLatin1String("rs-device="));
        if (p < 0) {
            fail(QStringLiteral("Intel RealSense - (Depth) rs-device not found: - device %1").arg(m_device));
            return nullptr;
        }
        const int q = m_deviceName.indexOf(QLatin1Char(','), p);
        if (q < 0) {
            fail(QStringLiteral("Intel RealSense - (Depth) rs-device wrongly formated: - device %1").arg(m_device));
            return nullptr;
        }
        // "rs-device=" has ten characters, so the number lies between p + 10 and the comma. For
        // "rs-device=2," q is p + 11 and the length is 1, which gives 2. Text that is not a number
        // gives 0.
        const int n = m_deviceName.mid(p + 10, q - p - 10).toInt();
        qCDebug(kyVidCapture) << "Depth RS device ID:" << n << p << q << m_deviceName.mid(p + 10);
        // Makes run() choose captureDualStreamFrames() over captureFrames().
        m_dualStream = true;
        capture = std::make_shared<kyvio::VideoCapture>(n, kyvio::CAP_INTELPERC);
    } else {
        capture = std::make_shared<kyvio::VideoCapture>(key, kyvio::CAP_V4L2);
    }
    if (!capture->isOpened()) {
        fail(QStringLiteral("Failed to open Video device %1").arg(m_device));
        return nullptr;
    }
    if (!ov5693) {
        if (m_resolution.width() > 0 && m_resolution.height() > 0) {
            capture->set(kyvio::CAP_PROP_FRAME_WIDTH, m_resolution.width());
            capture->set(kyvio::CAP_PROP_FRAME_HEIGHT, m_resolution.height());
        }
        capture->set(kyvio::CAP_PROP_FPS, m_frameRate);
    }
    if (!capture->start()) {
        fail(QStringLiteral("Failed to start capture for video device %1").arg(m_device));
        capture->release();
        return nullptr;
    }
    // Claimed only once the device has started, so none of the failure returns above has a claim
    // to undo.
    if (m_gigeMac.isEmpty())
        busyDevices().insert(key);
    else
        busyGigECameras().insert(m_gigeMac);
    m_claimed = true;
    return capture;
}

// Discards the first WarmUpFrames images. The timeout measures silence, not total time, because
// each retrieved image restarts it. False means either a failure already reported through fail()
// or a stop request, which is not reported; callers just return in both cases.
bool KyVideoCaptureThread::warmUp(cv::Mat& scratch, int flag, bool grabAfter)
{
    const qint64 period = 1000000 / m_frameRate;
    int retrieved = 0;
    qint64 lastFrame = KyTimerBase::getCurrentTimeInUs();
    while (m_running && retrieved < WarmUpFrames) {
        if (m_capture->retrieve(scratch, flag)) {
            ++retrieved;
            lastFrame = KyTimerBase::getCurrentTimeInUs();
        } else if (KyTimerBase::getCurrentTimeInUs() - lastFrame >= WarmUpTimeoutUs) {
            fail(QStringLiteral("ERROR: no frames from video device"));
            return false;
        } else {
            // A device that fails at once must not spin a core.
            QThread::usleep(period / 4);
        }
        if (grabAfter)
            m_capture->grab();
    }
    return m_running;
}

bool KyVideoCaptureThread::gapTooLong(qint64 now) const
{
    // Time left until the slot of the next frame ends; negative once that frame is late.
    const qint64 remaining = idealTime(m_frameCount) + 1000000 / m_frameRate - now;
    if (remaining >= 0)
        return false;
    // Same formula as in storeWithFillers(), so a silent device and a late frame hit the limit at
    // the same point. At 25 fps, remaining = -59960000 gives 1 + 1499 = 1500 missed frames, and
    // 1500 / 25 reaches the 60 second limit.
    const qint64 missed = 1 - m_frameRate * remaining / 1000000;
    return missed / m_frameRate >= MaxGapSeconds;
}

void KyVideoCaptureThread::captureFrames()
{
    m_capture->grab();

    // The order matters: rotation first, then flip, then the source's own processors, each working
    // on the result of the one before.
    QList<KyReference<KyImagePreProcessor>> chain;
    if (m_rotation != 0)
        chain.append(KyReference<KyImagePreProcessor>(
            new KyRotateImagePreProcessor(m_rotation == 1 ? 0 : m_rotation == 2 ? 1 : 2)));
    if (m_flip != 0)
        chain.append(
            KyReference<KyImagePreProcessor>(new KyFlipImagePreProcessor(m_flip == 1 ? 1 : m_flip == 2 ? 0 : -1)));
    for (KyImagePreProcessorDescriptor* descriptor : m_preProcessors) {
        KyReference<KyImagePreProcessor> processor(descriptor->createImagePreProcessor(m_source));
        if (processor)
            chain.append(processor);
    }

    m_fourcc = int(m_capture->get(kyvio::CAP_PROP_FOURCC));
    if (m_fourcc == kyvio::VideoWriter::fourcc('N', 'V', '1', '2'))
        m_capture->set(kyvio::CAP_PROP_CONVERT_RGB, 0);

    cv::Mat scratch;
    if (!warmUp(scratch, 0, m_device != -2))
        return;

    int width = int(m_capture->get(kyvio::CAP_PROP_FRAME_WIDTH));
    int height = int(m_capture->get(kyvio::CAP_PROP_FRAME_HEIGHT));
    // Rotations 1 and 3 exchange the sides, so a 640 x 480 device yields 480 x 640 frames.
    // storeFrame() creates the log with this size, so it has to be set before the first frame is
    // stored.
    if (m_rotation == 1 || m_rotation == 3)
        std::swap(width, height);
    m_source->d->currentFrameWidth = width;
    m_source->d->currentFrameHeight = height;

    m_source->setReadyState(true);
    emit m_source->updateStatisticCounts(m_frameCount, 0, m_overrunCount, 0);

    const qint64 period = 1000000 / m_frameRate;
    {
        // The grid starts only after the warm-up, so slow device starts do not count as missed
        // frames. The lock is needed because record() reads m_captureStart from another thread.
        QMutexLocker lock(&m_mutex);
        m_captureStart = m_clock->elapsedInUs();
        m_lastBreakTime = 0;
    }
    int framesInWindow = 0;
    qint64 windowEnd = 1000000;
    const bool spinGrab = m_device == -2 || m_deviceName.startsWith(QLatin1String("SXPF["));
    quint64 passes = 0;

    while (m_running) {
        // A fresh matrix each time: stored frames share their buffers, and a
        // reused one would turn every frame in the ring into the newest.
        cv::Mat image;
        // A failed retrieve leaves m_frameCount alone, so the slot stays open. The next good image
        // is then found to be late and storeWithFillers() fills the gap. The sleep gives about
        // four tries per frame period.
        if (!m_capture->retrieve(image, 0)) {
            qCDebug(kyVidCapture) << "no image from camera";
            if (gapTooLong(m_clock->elapsedInUs())) {
                fail(QStringLiteral("To many consecutive XRUN's aborting capture"));
                break;
            }
            m_capture->grab();
            QThread::usleep(period / 4);
            continue;
        }
        const qint64 now = m_clock->elapsedInUs();
        qint64 ideal = idealTime(m_frameCount);
        qint64 remaining = ideal + period - now;
        qint64 sinceStart = now - m_captureStart;

        // Only the low eight bits of the frame flags hold the rate, so a measured 300 would be
        // stored as 44 instead of spilling into the late and filler bits.
        const uint fps = uint(m_currentFPS.load()) & 0xFF;
        KyReference<KyIplImageData> record(new KyIplImageData(image, m_frameCount, now, sinceStart, fps,
                                                              m_overrunCount, 0, m_fourcc, QString()));
        for (const KyReference<KyImagePreProcessor>& processor : chain)
            processor->processVideoFrame(KyReference<KyVideoFrameData>(record));

        // With processors in the chain the filler is the processed image, so that fillers match
        // the real frames around them. They repeat the image that has just arrived, not the one
        // before the gap.
        if (!storeWithFillers(record, chain.isEmpty() ? image : record->getMatImage(), remaining, ideal, sinceStart,
                              fps, m_fourcc, false))
            break;

        m_source->dispatchIncomingData(KyReference<KyData>(record));
        m_source->postProcess(record.data());

        // Storing, listeners and post-processing have used up time, so the wait is measured again.
        // A late frame keeps its negative value and goes straight to the next grab, which lets the
        // loop catch up.
        if (remaining > 0)
            remaining = ideal + period - m_clock->elapsedInUs();
        ++framesInWindow;
        if (sinceStart > windowEnd) {
            m_currentFPS = framesInWindow;
            emit m_source->update(m_source);
            emit m_source->currentFPS(framesInWindow);
            windowEnd += 1000000;
            framesInWindow = 0;
        }
        if (remaining > 0) {
            // These devices are grabbed without pause until the slot ends; the others sleep or
            // write out backlog and then grab once.
            if (spinGrab) {
                while (m_running && m_clock->elapsedInUs() < ideal + period)
                    m_capture->grab();
            } else {
                waitForNextFrame(remaining, period);
                m_capture->grab();
            }
        } else {
            m_capture->grab();
        }
        if (passes++ % 32 == 0)
            emit m_source->updateStatisticCounts(m_frameCount, 0, m_overrunCount, 0);
    }
}

void KyVideoCaptureThread::captureDualStreamFrames()
{
    cv::Mat scratch;
    if (!warmUp(scratch, 0, m_device != -2))
        return;
    m_source->d->currentFrameWidth = int(m_capture->get(kyvio::CAP_PROP_FRAME_WIDTH));
    m_source->d->currentFrameHeight = int(m_capture->get(kyvio::CAP_PROP_FRAME_HEIGHT));
    m_source->setReadyState(true);
    emit m_source->updateStatisticCounts(m_frameCount, 0, m_overrunCount, 0);

    const qint64 period = 1000000 / m_frameRate;
    {
        QMutexLocker lock(&m_mutex);
        m_captureStart = m_clock->elapsedInUs();
        m_lastBreakTime = 0;
    }
    int framesInWindow = 0;
    qint64 windowEnd = 1000000;
    quint64 passes = 0;
    while (m_running) {
        cv::Mat a;
        cv::Mat b;
        if (!m_capture->retrieve(a, 3)) {
            qCDebug(kyVidCapture) << "[RS1] no image from camera";
            if (gapTooLong(m_clock->elapsedInUs())) {
                fail(QStringLiteral("To many consecutive XRUN's aborting capture"));
                break;
            }
            m_capture->grab();
            QThread::usleep(period / 4);
            continue;
        }
        if (!m_capture->retrieve(b, 0)) {
            qCDebug(kyVidCapture) << "[RS2] no image from camera";
            QThread::usleep(period / 4);
            continue;
        }
        // The two images stand side by side, and zeros fill the space below the shorter one. A 640
        // x 480 image beside a 1280 x 720 one gives 1920 x 720, with 240 black rows under the
        // first. The matrix is new on each pass because stored frames keep sharing its buffer.
        cv::Mat joined(std::max(a.rows, b.rows), a.cols + b.cols, CV_8UC3, cv::Scalar::all(0));
        a.copyTo(joined(cv::Rect(0, 0, a.cols, a.rows)));
        b.copyTo(joined(cv::Rect(a.cols, 0, b.cols, b.rows)));

        const qint64 now = m_clock->elapsedInUs();
        qint64 ideal = idealTime(m_frameCount);
        qint64 remaining = ideal + period - now;
        qint64 sinceStart = now - m_captureStart;
        const uint fps = uint(m_currentFPS.load()) & 0xFF;
        KyReference<KyIplImageData> record(
            new KyIplImageData(joined, m_frameCount, now, sinceStart, fps, m_overrunCount, 0, 0, QString()));
        if (!storeWithFillers(record, joined, remaining, ideal, sinceStart, fps, 0, true))
            break;
        m_source->dispatchIncomingData(KyReference<KyData>(record));
        m_source->postProcess(record.data());
        if (remaining > 0)
            remaining = ideal + period - m_clock->elapsedInUs();
        ++framesInWindow;
        if (sinceStart > windowEnd) {
            m_currentFPS = framesInWindow;
            emit m_source->update(m_source);
            emit m_source->currentFPS(framesInWindow);
            windowEnd += 1000000;
            framesInWindow = 0;
        }
        if (remaining > 0)
            waitForNextFrame(remaining, period);
        m_capture->grab();
        if (passes++ % 32 == 0)
            emit m_source->updateStatisticCounts(m_frameCount, 0, m_overrunCount, 0);
    }
}

bool KyVideoCaptureThread::storeWithFillers(const KyReference<KyIplImageData>& record, const cv::Mat& filler,
                                            qint64 remaining, qint64& ideal, qint64& sinceStart, uint fps, int fourcc,
                                            bool countEachMissed)
{
    QMutexLocker lock(&m_mutex);
    bool stored = true;
    if (remaining < 0) {
        // Division truncates toward zero, so being 1 µs late already counts as one missed period.
        // At 25 fps a frame arriving 90000 µs after its ideal time has remaining = -50000, giving
        // 1 + 1 = 2 fillers. The real frame then takes the third slot, 80000 to 120000 µs, which
        // is where it arrived.
        const qint64 missed = 1 - m_frameRate * remaining / 1000000;
        m_overrunCount += countEachMissed ? missed : 1;
        if (missed / m_frameRate >= MaxGapSeconds) {
            lock.unlock();
            fail(QStringLiteral("To many consecutive XRUN's aborting capture"));
            return false;
        }
        for (qint64 i = 0; i < missed && stored; ++i) {
            KyReference<KyIplImageData> frame(new KyIplImageData(filler, m_frameCount, ideal, sinceStart,
                                                                 fps | FillerFrameFlags, m_overrunCount, 0, fourcc,
                                                                 QString()));
            stored = storeFrame(frame.data());
            sinceStart = m_clock->elapsedInUs() - m_captureStart;
            // storeFrame() has just advanced m_frameCount, so this is the due time of the next
            // slot. The caller gets it back by reference and times its wait from it.
            ideal = idealTime(m_frameCount);
        }
        record->assignValues(record->getFrameNumber(), record->getTimeStampInUs(), record->getDeviceTimeStampInUs(),
                             record->getFrameFlags() | LateFrameFlag, record->getXRunCount(), record->getErrorCount(),
                             record->getFourcc());
    }
    return stored && storeFrame(record.data());
}

bool KyVideoCaptureThread::storeFrame(KyIplImageData* frame)
{
    m_ringBuffer->writeData(frame);
    // The log is created here and not in record() because its encoder options depend on the fourcc
    // of an actual frame.
    if (!m_log && m_recordStart >= 0) {
        const KyVideoEncoderOptions options = kyVideoEncoderOptions(m_encoder, frame->getFourcc());
        const cv::Size size(m_source->d->currentFrameWidth, m_source->d->currentFrameHeight);
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(m_source, m_logFilePath, options.fourcc,
                                                                   m_frameRate, size, options.text, 0, options.mode));
        if (!log->isOpen()) {
            fail(QStringLiteral("FATAL: failed to start VideoWriter for: ") + m_logFilePath);
            return false;
        }
        m_log = log;
    }
    if (m_log) {
        // One frame in, the oldest one out: while a log is open the backlog does not grow, and the
        // pre-trigger frames are written first and in order. On its own this never empties the
        // buffer; waitForNextFrame() and drainAndCloseLog() do that.
        KyReference<KyData> oldest = m_ringBuffer->readData();
        if (oldest)
            m_log->writeFrame(static_cast<KyIplImageData*>(oldest.data()), m_recordStart);
    }
    ++m_frameCount;
    return true;
}

void KyVideoCaptureThread::waitForNextFrame(qint64 remainingInUs, qint64 periodInUs)
{
    {
        QMutexLocker lock(&m_mutex);
        // Uses spare time to write backlog, but at most about a quarter period so the next grab is
        // not missed. At 25 fps it needs more than 10000 µs left and stops after 10000 µs; the
        // clock is checked after each write, so the last one may run over.
        if (m_log && remainingInUs > periodInUs / 4) {
            const qint64 t0 = KyTimerBase::getCurrentTimeInUs();
            while (!m_ringBuffer->isEmpty()) {
                KyReference<KyData> oldest = m_ringBuffer->readData();
                if (oldest)
                    m_log->writeFrame(static_cast<KyIplImageData*>(oldest.data()), m_recordStart);
                if (KyTimerBase::getCurrentTimeInUs() >= t0 + periodInUs / 4)
                    break;
            }
            remainingInUs -= KyTimerBase::getCurrentTimeInUs() - t0;
            if (remainingInUs < 1)
                return;
        }
    }
    // Sleeps for what is left, with the mutex already released so that record() and breakRecord()
    // are not held up for a frame period.
    QThread::usleep(remainingInUs);
}
