// KySessionImportConverterThread::convertMP4toAVI: a phone video re-encoded
// as H.264 at a constant rate from the video start offset on. Worker
// thread of the import; one decoded frame is held at a time.
#include "kysessionimportconverterthread.h"

#include "kyproject.h"
#include "kysessionimportlog.h"
#include "kyvideoio.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>

namespace {

bool supportedRate(int fps)
{
    static const int rates[] = {5, 10, 15, 24, 25, 30, 38, 50, 60, 72, 120, 300};
    for (int r : rates)
        if (r == fps)
            return true;
    return false;
}

} // namespace

bool KySessionImportConverterThread::convertMP4toAVI(const QString& sourcePath, const QString& targetPath)
{
    kyvio::VideoCapture capture(sourcePath.toUtf8().toStdString());
    if (!capture.isOpened()) {
        qWarning() << "KySessionImportConverterThread::convertMP4toAVI" << ": Failed to create Capture from: "
                   << sourcePath;
        return false;
    }
    const double fpsRead = capture.get(kyvio::CAP_PROP_FPS);
    int fps = int(fpsRead);
    if (!supportedRate(fps)) {
        qCDebug(lcSessionImport) << "Forcing FPS to 25" << fpsRead;
        fps = 25;
    }
    const int width = int(capture.get(kyvio::CAP_PROP_FRAME_WIDTH));
    const int height = int(capture.get(kyvio::CAP_PROP_FRAME_HEIGHT));
    const double frameCount = capture.get(kyvio::CAP_PROP_FRAME_COUNT);
    qCDebug(lcSessionImport) << "MP4 VIDEO width: " << width << " height: " << height << " FPS: " << fps
                              << " total frame count: " << frameCount;

    kyvio::VideoWriter writer;
    writer.open(targetPath.toUtf8().toStdString(), kyvio::CAP_FFMPEG, kyvio::VideoWriter::fourcc('h', '2', '6', '4'),
                double(fps), cv::Size(width, height), true, "");
    if (!writer.isOpened()) {
        qWarning() << "KySessionImportConverterThread::convertMP4toAVI" << ": Failed to video writer to: "
                   << targetPath;
        capture.release();
        return false;
    }

    qint64 offset = 0;
    if (sessionData) {
        offset = sessionData->videoStartOffsetInUs + 100000;
        qCDebug(lcSessionImport) << "- Video offset: " << offset;
    } else {
        logMessage(QStringLiteral("WARNING: no video-offset time for video, it may be off-sync"));
    }
    qint64 i = offset * fps / 1000000;
    if (i > 0)
        qCDebug(lcSessionImport) << "- Start frame: " << i;

    // A stream without time stamps (the raw H.264 of a VPcap capture) gives
    // every frame the same position: such frames follow one another at the
    // rate the stream declares, else every frame after the first is lost.
    const double frameStepMs = 1000.0 / (fpsRead > 0 ? fpsRead : double(fps));
    double lastPositionMs = 0;
    bool firstFrame = true;
    cv::Mat frame;
    // A frame that cannot be decoded (a damaged packet) is skipped: the
    // import goes on while the video delivers frames.
    qint64 skipped = 0;
    while (running.load() && kyvio::grabSkippingDamage(capture, &skipped)) {
        if (!capture.retrieve(frame, 0) || frame.empty()) {
            qWarning() << "Got no image from stream";
            break;
        }
        double positionMs = capture.get(kyvio::CAP_PROP_POS_MSEC);
        if (!firstFrame && positionMs <= lastPositionMs)
            positionMs = lastPositionMs + frameStepMs;
        firstFrame = false;
        lastPositionMs = positionMs;
        // The output index at which this frame falls. The position comes from
        // the stream's time base in floating point: a frame exactly on the
        // grid (2066.666... ms at 30 frames/s) reads a hair below it, and
        // plain truncation would drop it and show its successor twice.
        const qint64 end = qint64(std::floor(positionMs * fps / 1000 + 1e-6));
        while (i <= end) {
            writer.write(frame);
            ++i;
            // The stated count is a hint: a video whose rate varies or drops
            // frames gives more output frames than it states pictures.
            if (i % 15 == 0)
                emit progress(frameCount > 0 ? int(qMin<qint64>(100, i * 100 / qint64(frameCount))) : int(i % 100));
        }
    }
    qCDebug(lcSessionImport) << "Encode finished, frame count: " << i;
    if (skipped > 0)
        logMessage(kyvio::damagedFramesText(skipped, QFileInfo(sourcePath).fileName()));
    videoLengthInUs = i * 1000000 / fps;
    capture.release();
    writer.release();
    if (deleteSourceFiles)
        QFile::remove(sourcePath);
    return true;
}
