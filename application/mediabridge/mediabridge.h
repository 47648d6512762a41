// The function interface of the video bridge: twelve entry points with C
// linkage, bound by name at run time by the video I/O layer. No class
// crosses this boundary; the objects are opaque.
#ifndef MEDIABRIDGE_H
#define MEDIABRIDGE_H

#define MEDIABRIDGE_API extern "C" __attribute__((visibility("default")))

struct FfmpegCapture;
struct FfmpegWriter;

// Called before every 8th packet a remux writes (0, 8, 16, ...).
typedef void (*MediaBridgeRemuxProgress)(int packets, void* userData);

MEDIABRIDGE_API int cvCaptureInit_FFMPEG();
MEDIABRIDGE_API FfmpegCapture* cvCreateFileCapture_FFMPEG();
MEDIABRIDGE_API int cvStartFileCapture_FFMPEG(FfmpegCapture* capture, const char* filename);
MEDIABRIDGE_API void cvReleaseCapture_FFMPEG(FfmpegCapture** capture);
MEDIABRIDGE_API int cvSetCaptureProperty_FFMPEG(FfmpegCapture* capture, int propId, double value);
MEDIABRIDGE_API double cvGetCaptureProperty_FFMPEG(FfmpegCapture* capture, int propId);
MEDIABRIDGE_API int cvGrabFrame_FFMPEG(FfmpegCapture* capture);
MEDIABRIDGE_API int cvRetrieveFrame_FFMPEG(FfmpegCapture* capture, unsigned char** data, int* step,
                                           int* width, int* height, int* channels);

MEDIABRIDGE_API FfmpegWriter* cvCreateVideoWriter_FFMPEG(const char* filename, int fourcc, double fps,
                                                         int width, int height, int isColor,
                                                         const char* options);
MEDIABRIDGE_API void cvReleaseVideoWriter_FFMPEG(FfmpegWriter** writer);
MEDIABRIDGE_API int cvWriteFrame_FFMPEG(FfmpegWriter* writer, const unsigned char* data, int step,
                                        int width, int height, int channels, int origin);

MEDIABRIDGE_API int cvRemuxVideoFile_FFMPEG(const char* input, const char* output, long long* startInUs,
                                            long long endInUs, void* userData,
                                            MediaBridgeRemuxProgress progress);

#endif // MEDIABRIDGE_H
