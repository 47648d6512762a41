// kyvio::VideoWriter: BGR or grey frames encoded into a file by the video
// bridge (back ends 0 and 1900). One thread at a time.
#ifndef KYVIO_VIDEOWRITER_H
#define KYVIO_VIDEOWRITER_H

#include "kyvideoio_global.h"

#include <opencv2/core.hpp>

#include <string>

namespace kyvio {

struct MediaBridgeLibrary;

class KYVIDEOIO_EXPORT VideoWriter
{
public:
    VideoWriter() = default;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;
    virtual ~VideoWriter();

    // `options`: the encoder option string ("key=value,key=value"), may be
    // null. Closes what was open first.
    virtual bool open(const std::string& filename, int apiPreference, int fourcc, double fps, cv::Size frameSize,
                      bool isColor = true, const char* options = nullptr);
    virtual bool isOpened() const;
    // Flushes the encoder and writes the file's trailer.
    virtual void release();
    // False when the frame was not accepted (size, channels, encoder).
    virtual bool write(const cv::Mat& image);
    virtual VideoWriter& operator<<(const cv::Mat& image);

    static int fourcc(char c1, char c2, char c3, char c4);

private:
    const MediaBridgeLibrary* m_bridge = nullptr;
    void* m_writer = nullptr;
};

} // namespace kyvio

#endif // KYVIO_VIDEOWRITER_H
