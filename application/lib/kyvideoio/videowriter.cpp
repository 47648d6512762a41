#include "videowriter.h"

#include "mediabridgelibrary.h"

namespace kyvio {

VideoWriter::~VideoWriter()
{
    release();
}

bool VideoWriter::open(const std::string& filename, int apiPreference, int fourcc, double fps, cv::Size frameSize,
                       bool isColor, const char* options)
{
    release();
    if (apiPreference != CAP_ANY && apiPreference != CAP_FFMPEG)
        return false;
    const MediaBridgeLibrary* bridge = MediaBridgeLibrary::instance();
    if (!bridge)
        return false;
    m_writer = bridge->cvCreateVideoWriter_FFMPEG(filename.c_str(), fourcc, fps, frameSize.width, frameSize.height,
                                                  isColor ? 1 : 0, options);
    m_bridge = m_writer ? bridge : nullptr;
    return m_writer != nullptr;
}

bool VideoWriter::isOpened() const
{
    return m_writer != nullptr;
}

void VideoWriter::release()
{
    if (m_writer)
        m_bridge->cvReleaseVideoWriter_FFMPEG(&m_writer);
    m_writer = nullptr;
    m_bridge = nullptr;
}

bool VideoWriter::write(const cv::Mat& image)
{
    if (!m_writer || image.empty() || image.depth() != CV_8U)
        return false;
    return m_bridge->cvWriteFrame_FFMPEG(m_writer, image.data, static_cast<int>(image.step[0]), image.cols,
                                         image.rows, image.channels(), 0)
        != 0;
}

VideoWriter& VideoWriter::operator<<(const cv::Mat& image)
{
    write(image);
    return *this;
}

int VideoWriter::fourcc(char c1, char c2, char c3, char c4)
{
    return (c1 & 255) | ((c2 & 255) << 8) | ((c3 & 255) << 16) | ((c4 & 255) << 24);
}

} // namespace kyvio
