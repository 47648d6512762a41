// FfmpegCapture: one file or network stream decoded into packed BGR24
// frames. Used from one thread at a time; property 114 may be set from any
// other thread to end a blocked open or read.
#ifndef FFMPEGCAPTURE_H
#define FFMPEGCAPTURE_H

#include <atomic>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
}

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVDictionary;
struct SwsContext;

// State read by FFmpeg's interrupt callback while a call blocks.
struct FfmpegInterruptState
{
    int64_t startSeconds = 0;
    int64_t startNanoseconds = 0;
    int timeoutMs = 0;
    bool timedOut = false;
    // Set by another thread (property 114), read by the callback.
    std::atomic<bool> cancel{false};
};

struct FfmpegCapture
{
    FfmpegCapture();
    ~FfmpegCapture();

    bool open(const char* filename);
    void close();
    bool grabFrame();
    bool retrieveFrame(unsigned char** data, int* step, int* width, int* height, int* channels);
    double getProperty(int propId) const;
    bool setProperty(int propId, double value);

    double getFps() const;
    // The count the container states, else duration x rate: a hint for
    // progress, never the end of the stream.
    int64_t getTotalFrames() const;
    // One past the highest number a frame of the stream can have: a stream
    // whose rate varies numbers its pictures by their time stamps (see
    // stampsNumberFrames), beyond the count of pictures it states.
    int64_t frameNumberLimit() const;
    double getDurationSeconds() const;
    int64_t timestampToFrameNumber(int64_t timestamp) const;
    // True when the next grab delivers frame `frameNumber`. A frame that
    // cannot be decoded (its packet damaged) fails: the next grab then
    // delivers the last frame before it. Any other failed seek leaves the
    // capture usable (at its old place, or reopened at frame 0).
    bool seek(int64_t frameNumber);
    void cancel();

    AVFormatContext* ic = nullptr;
    int videoStream = -1;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* picture = nullptr;
    bool havePicture = false;

    // The output frame handed to the caller; points into rgbBuffer.
    unsigned char* frameData = nullptr;
    int frameStep = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameChannels = 0;
    uint8_t* rgbBuffer[4] = {};
    int rgbLinesize[4] = {};
    int rgbWidth = 0;
    int rgbHeight = 0;
    int rgbFormat = -1;
    SwsContext* sws = nullptr;

    AVPacket* packet = nullptr;
    bool endOfInput = false;
    // The decoder gave its last picture after the end of input.
    bool drained = false;
    // A seek decoded the frame it was asked for: the next grab hands it out.
    bool pendingPicture = false;

    int64_t pictureTimestamp = AV_NOPTS_VALUE;
    int64_t frameNumber = 0;
    int64_t firstFrameNumber = -1;
    int64_t lastGrabbedFrame = 0;
    // The pictures' time stamps number the frames (a stream of constant
    // rate): a picture whose stamp lies frames ahead of the count is that
    // frame, the ones before it could not be decoded (a damaged packet,
    // whether the decoder refused it or the demuxer dropped it) or were
    // never there (a stream whose rate varies or drops frames). Cleared
    // for good once a picture comes without a stamp or with one behind the
    // count: such a stream's pictures are counted. Reset by an open.
    bool stampsNumberFrames = true;
    const double eps = 0.000025;

    AVDictionary* options = nullptr;
    FfmpegInterruptState interrupt;
    // The name the capture was opened with, to open a file again when a
    // seek went astray.
    std::string sourceName;

private:
    bool grabPastDamage();
    bool canReopen() const;
    bool reopen();
    void restartDemuxerAt(int64_t frame);
    enum class SeekResult { Landed, Absent, Unsure };
    // Absent and *before >= 0: frame n lies amid the stream but cannot be
    // decoded; *before is the number of the last frame decoded before it.
    SeekResult seekByTimestamp(int64_t n, int64_t* before);
    SeekResult seekFromStart(int64_t n, int64_t* before);
    // Numbers the picture just decoded (see stampsNumberFrames) and counts on.
    void numberPicture();
};

#endif // FFMPEGCAPTURE_H
