#include "videocapture.h"

#include "bridgecapture.h"
#include "capturebackend.h"
#include "gstreamercapture.h"
#include "localcaptureopeners.h"

#include <atomic>

namespace kyvio {

VideoCapture::VideoCapture() = default;

VideoCapture::VideoCapture(const std::string& filename, int apiPreference)
{
    open(filename, apiPreference);
}

VideoCapture::VideoCapture(int index, int apiPreference)
{
    open(index, apiPreference);
}

VideoCapture::~VideoCapture()
{
    release();
}

void VideoCapture::setBackend(CaptureBackend* backend)
{
    std::shared_ptr<CaptureBackend> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = std::move(m_backend);
        m_backend.reset(backend);
    }
}

std::shared_ptr<CaptureBackend> VideoCapture::backend() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backend;
}

bool VideoCapture::open(int index, int apiPreference)
{
    release();
    if (apiPreference == CAP_INTELPERC) {
        static std::atomic<bool> said {false};
        if (!said.exchange(true))
            qCWarning(kyVideoIo) << "Depth cameras are not supported: no depth-camera library is available";
        return false;
    }
    if (apiPreference != CAP_ANY && apiPreference != CAP_V4L2)
        return false;
    setBackend(LocalCaptureOpeners::open(index));
    return isOpened();
}

bool VideoCapture::open(const std::string& filename, int apiPreference)
{
    release();
    if (apiPreference == CAP_ANY || apiPreference == CAP_FFMPEG)
        setBackend(BridgeCapture::open(filename));
    else if (apiPreference == CAP_GSTREAMER)
        setBackend(GStreamerCapture::open(filename));
    return isOpened();
}

bool VideoCapture::start()
{
    const std::shared_ptr<CaptureBackend> b = backend();
    return b && b->start();
}

bool VideoCapture::isOpened() const
{
    return backend() != nullptr;
}

void VideoCapture::release()
{
    setBackend(nullptr);
}

bool VideoCapture::grab()
{
    const std::shared_ptr<CaptureBackend> b = backend();
    return b && b->grab();
}

bool VideoCapture::retrieve(cv::OutputArray image, int flag)
{
    const std::shared_ptr<CaptureBackend> b = backend();
    if (b && b->retrieve(image, flag))
        return true;
    image.release();
    return false;
}

VideoCapture& VideoCapture::operator>>(cv::UMat& image)
{
    read(image);
    return *this;
}

VideoCapture& VideoCapture::operator>>(cv::Mat& image)
{
    read(image);
    return *this;
}

bool VideoCapture::read(cv::OutputArray image)
{
    if (grab())
        return retrieve(image);
    image.release();
    return false;
}

int VideoCapture::reserved()
{
    return 0;
}

bool VideoCapture::set(int propId, double value)
{
    const std::shared_ptr<CaptureBackend> b = backend();
    if (!b)
        return false;
    if (propId == CAP_PROP_CANCEL) {
        b->cancel();
        return true;
    }
    return b->set(propId, value);
}

double VideoCapture::get(int propId) const
{
    const std::shared_ptr<CaptureBackend> b = backend();
    return b ? b->get(propId) : 0;
}

bool VideoCapture::getResolutionList(std::vector<cv::Size>& sizes, int& count)
{
    const std::shared_ptr<CaptureBackend> b = backend();
    return b && b->getResolutionList(sizes, count);
}

} // namespace kyvio
