#include "gstreamercapture.h"

#include <opencv2/videoio.hpp>

namespace kyvio {

GStreamerCapture* GStreamerCapture::open(const std::string& pipeline)
{
    auto capture = std::make_unique<cv::VideoCapture>();
    if (!capture->open(pipeline, cv::CAP_GSTREAMER) || !capture->isOpened())
        return nullptr;
    return new GStreamerCapture(std::move(capture));
}

GStreamerCapture::GStreamerCapture(std::unique_ptr<cv::VideoCapture> capture)
    : m_capture(std::move(capture))
{
}

GStreamerCapture::~GStreamerCapture() = default;

bool GStreamerCapture::grab()
{
    return m_capture->grab();
}

bool GStreamerCapture::retrieve(cv::OutputArray image, int flag)
{
    return m_capture->retrieve(image, flag);
}

bool GStreamerCapture::set(int propId, double value)
{
    return m_capture->set(propId, value);
}

double GStreamerCapture::get(int propId) const
{
    return m_capture->get(propId);
}

} // namespace kyvio
