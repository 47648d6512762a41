#include "kyvideoio.h"

#include "mediabridgelibrary.h"

#include <cstring>

void cvInitCapture()
{
    if (const kyvio::MediaBridgeLibrary* bridge = kyvio::MediaBridgeLibrary::instance())
        bridge->cvCaptureInit_FFMPEG();
}

int cvRemuxVideoFile(const char* input, const char* output, qint64* startInUs, qint64 endInUs, void* userData,
                     void (*progress)(int packets, void* userData))
{
    const kyvio::MediaBridgeLibrary* bridge = kyvio::MediaBridgeLibrary::instance();
    if (!bridge)
        return -1;
    static_assert(sizeof(qint64) == sizeof(long long), "the bridge takes 64-bit times");
    return bridge->cvRemuxVideoFile_FFMPEG(input, output, reinterpret_cast<long long*>(startInUs), endInUs,
                                           userData, progress);
}

namespace kyvio {

QString remuxErrorText(int result)
{
    if (!MediaBridgeLibrary::instance())
        return QStringLiteral("the video bridge is not loaded");
    // FFmpeg's codes for system errors are the negated errno values.
    if (result < 0 && result > -4096)
        return QString::fromLocal8Bit(std::strerror(-result));
    // FFERRTAG('I','N','D','A')
    if (result == -int(unsigned('I') | unsigned('N') << 8 | unsigned('D') << 16 | unsigned('A') << 24))
        return QStringLiteral("invalid data in the video");
    return QStringLiteral("error %1 of the video bridge").arg(result);
}

bool grabSkippingDamage(VideoCapture& capture, qint64* skipped)
{
    for (int failed = 0; failed < MaxFailedGrabsInARow; ++failed) {
        if (capture.grab()) {
            if (skipped)
                *skipped += failed;
            return true;
        }
        if (capture.get(CAP_PROP_END_OF_STREAM) != 0)
            return false;
    }
    return false;
}

QString damagedFramesText(qint64 skipped, const QString& fileName)
{
    return QStringLiteral("WARNING: %1 damaged frames of %2 skipped").arg(skipped).arg(fileName);
}

} // namespace kyvio
