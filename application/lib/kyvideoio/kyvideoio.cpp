#include "kyvideoio.h"

#include "mediabridgelibrary.h"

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
