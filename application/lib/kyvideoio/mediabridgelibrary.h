// The video bridge's twelve entry points, bound by name at run time from
// the library beside kyvideoio (or the file PELKORA_MEDIABRIDGE names).
#ifndef KYVIO_MEDIABRIDGELIBRARY_H
#define KYVIO_MEDIABRIDGELIBRARY_H

#include <QtCore/QString>

namespace kyvio {

struct MediaBridgeLibrary
{
    typedef void (*RemuxProgress)(int packets, void* userData);

    int (*cvCaptureInit_FFMPEG)() = nullptr;
    void* (*cvCreateFileCapture_FFMPEG)() = nullptr;
    int (*cvStartFileCapture_FFMPEG)(void* capture, const char* filename) = nullptr;
    void (*cvReleaseCapture_FFMPEG)(void** capture) = nullptr;
    int (*cvSetCaptureProperty_FFMPEG)(void* capture, int propId, double value) = nullptr;
    double (*cvGetCaptureProperty_FFMPEG)(void* capture, int propId) = nullptr;
    int (*cvGrabFrame_FFMPEG)(void* capture) = nullptr;
    int (*cvRetrieveFrame_FFMPEG)(void* capture, unsigned char** data, int* step, int* width, int* height,
                                  int* channels) = nullptr;
    void* (*cvCreateVideoWriter_FFMPEG)(const char* filename, int fourcc, double fps, int width, int height,
                                        int isColor, const char* options) = nullptr;
    void (*cvReleaseVideoWriter_FFMPEG)(void** writer) = nullptr;
    int (*cvWriteFrame_FFMPEG)(void* writer, const unsigned char* data, int step, int width, int height,
                               int channels, int origin) = nullptr;
    int (*cvRemuxVideoFile_FFMPEG)(const char* input, const char* output, long long* startInUs,
                                   long long endInUs, void* userData, RemuxProgress progress) = nullptr;

    // The bound bridge, or null when it could not be loaded (said once, as
    // a warning with the loader's reason). Loaded on the first call; any
    // thread.
    static const MediaBridgeLibrary* instance();
    // The loader's reason when instance() is null.
    static QString errorText();
};

} // namespace kyvio

#endif // KYVIO_MEDIABRIDGELIBRARY_H
