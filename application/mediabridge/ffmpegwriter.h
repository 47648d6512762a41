// FfmpegWriter: packed BGR24 or GRAY8 frames encoded into one file. Used
// from one thread at a time; opening is serialised with the captures'.
#ifndef FFMPEGWRITER_H
#define FFMPEGWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

struct AVOutputFormat;
struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct FfmpegWriter
{
    bool open(const char* filename, int fourcc, double fps, int width, int height, bool isColor,
              const char* options);
    bool writeFrame(const unsigned char* data, int step, int width, int height, int channels, int origin);
    void close();

    const AVOutputFormat* outputFormat = nullptr;
    AVFormatContext* oc = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    uint8_t* outbuf = nullptr;
    size_t outbufSize = 0;
    AVFrame* picture = nullptr;      // the encoder's picture
    AVFrame* inputPicture = nullptr; // wraps the caller's rows
    AVPacket* packet = nullptr;
    int inputPixFmt = 0;
    SwsContext* sws = nullptr;
    uint8_t* alignedInput = nullptr;
    size_t alignedInputSize = 0;
    double fps = 0;
    int width = 0;
    int height = 0;
    int64_t frameIndex = 0;
    // Stream time of the last flush of the muxer's output, stream time base.
    int64_t flushedPts = 0;
    bool headerWritten = false;
    bool fileOpened = false;
    std::string filename;

private:
    bool writePackets(bool flushing);
    void flushOutput();
    bool addVideoStream(const struct AVCodec* encoder, int codecId, int pixelFormat, int bitRate,
                        const char* options);
};

#endif // FFMPEGWRITER_H
