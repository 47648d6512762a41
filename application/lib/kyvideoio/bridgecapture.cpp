#include "bridgecapture.h"

#include "mediabridgelibrary.h"

namespace kyvio {

namespace {

// Network streams (URLs, the "force_tcp," prefix) open in start().
bool isStream(const std::string& name)
{
    return name.find("://") != std::string::npos || name.rfind("force_tcp,", 0) == 0;
}

} // namespace

BridgeCapture* BridgeCapture::open(const std::string& filename)
{
    const MediaBridgeLibrary* bridge = MediaBridgeLibrary::instance();
    if (!bridge)
        return nullptr;
    void* capture = bridge->cvCreateFileCapture_FFMPEG();
    if (!capture)
        return nullptr;
    auto* result = new BridgeCapture(bridge, capture, filename);
    if (!isStream(filename) && !result->start()) {
        delete result;
        return nullptr;
    }
    return result;
}

BridgeCapture::BridgeCapture(const MediaBridgeLibrary* bridge, void* capture, const std::string& filename)
    : m_bridge(bridge)
    , m_capture(capture)
    , m_filename(filename)
{
}

BridgeCapture::~BridgeCapture()
{
    m_bridge->cvReleaseCapture_FFMPEG(&m_capture);
}

bool BridgeCapture::start()
{
    if (m_started)
        return true;
    if (m_cancelled)
        return false;
    if (!m_bridge->cvStartFileCapture_FFMPEG(m_capture, m_filename.c_str()))
        return false;
    m_started = true;
    return true;
}

bool BridgeCapture::grab()
{
    return m_started && m_bridge->cvGrabFrame_FFMPEG(m_capture) != 0;
}

bool BridgeCapture::retrieve(cv::OutputArray image, int /*flag*/)
{
    unsigned char* data = nullptr;
    int step = 0, width = 0, height = 0, channels = 0;
    if (!m_started || !m_bridge->cvRetrieveFrame_FFMPEG(m_capture, &data, &step, &width, &height, &channels))
        return false;
    cv::Mat(height, width, CV_MAKETYPE(CV_8U, channels), data, static_cast<size_t>(step)).copyTo(image);
    return true;
}

bool BridgeCapture::set(int propId, double value)
{
    if (propId == CAP_PROP_CANCEL) {
        cancel();
        return true;
    }
    if (propId == CAP_PROP_CONVERT_RGB) {
        m_convertRgb = value;
        return true;
    }
    return m_bridge->cvSetCaptureProperty_FFMPEG(m_capture, propId, value) != 0;
}

double BridgeCapture::get(int propId) const
{
    if (propId == CAP_PROP_CONVERT_RGB)
        return m_convertRgb;
    return m_bridge->cvGetCaptureProperty_FFMPEG(m_capture, propId);
}

void BridgeCapture::cancel()
{
    m_cancelled = true;
    m_bridge->cvSetCaptureProperty_FFMPEG(m_capture, CAP_PROP_CANCEL, 1);
}

} // namespace kyvio
