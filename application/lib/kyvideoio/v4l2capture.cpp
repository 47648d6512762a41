#include "v4l2capture.h"

#include "v4l2device.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>

namespace kyvio {

namespace {

const int kBufferCount = 4;
// A grab gives up when no frame came for this long.
const int kGrabTimeoutMs = 30000;
// Slices of a wait, between which a cancel is seen.
const int kPollSliceMs = 50;

} // namespace

V4l2Capture* V4l2Capture::open(int index)
{
    std::shared_ptr<V4l2Device> device = V4l2Device::instance();
    const std::string path = "/dev/video" + std::to_string(index);
    const int fd = device->open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<V4l2Capture> capture(new V4l2Capture(device, fd));

    v4l2_capability caps {};
    if (!capture->xioctl(VIDIOC_QUERYCAP, &caps))
        return nullptr;
    const uint32_t deviceCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE) || !(deviceCaps & V4L2_CAP_STREAMING))
        return nullptr;

    // YUYV when the device has it, else MJPEG.
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc description {};
        description.index = i;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (!capture->xioctl(VIDIOC_ENUM_FMT, &description))
            break;
        if (description.pixelformat == V4L2_PIX_FMT_YUYV)
            capture->m_pixelFormat = V4L2_PIX_FMT_YUYV;
        else if (description.pixelformat == V4L2_PIX_FMT_MJPEG && !capture->m_pixelFormat)
            capture->m_pixelFormat = V4L2_PIX_FMT_MJPEG;
    }
    if (!capture->m_pixelFormat)
        return nullptr;
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (capture->xioctl(VIDIOC_G_FMT, &format)) {
        capture->m_width = static_cast<int>(format.fmt.pix.width);
        capture->m_height = static_cast<int>(format.fmt.pix.height);
    }
    return capture.release();
}

V4l2Capture::V4l2Capture(std::shared_ptr<V4l2Device> device, int fd)
    : m_device(std::move(device))
    , m_fd(fd)
{
}

V4l2Capture::~V4l2Capture()
{
    stop();
    m_device->close(m_fd);
}

bool V4l2Capture::xioctl(unsigned long request, void* argument) const
{
    return m_device->ioctl(m_fd, request, argument) != -1;
}

void V4l2Capture::stop()
{
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    for (Buffer& buffer : m_buffers) {
        if (buffer.start)
            m_device->munmap(buffer.start, buffer.length);
    }
    m_buffers.clear();
}

bool V4l2Capture::start()
{
    if (m_streaming)
        return true;
    if (m_cancelled)
        return false;
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(m_width);
    format.fmt.pix.height = static_cast<uint32_t>(m_height);
    format.fmt.pix.pixelformat = m_pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (!xioctl(VIDIOC_S_FMT, &format) || format.fmt.pix.pixelformat != m_pixelFormat)
        return false;
    m_width = static_cast<int>(format.fmt.pix.width);
    m_height = static_cast<int>(format.fmt.pix.height);
    if (m_fps > 0) {
        v4l2_streamparm parameters {};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.timeperframe.numerator = 1000;
        parameters.parm.capture.timeperframe.denominator = static_cast<uint32_t>(m_fps * 1000 + 0.5);
        if (xioctl(VIDIOC_S_PARM, &parameters) && parameters.parm.capture.timeperframe.numerator)
            m_fps = double(parameters.parm.capture.timeperframe.denominator)
                / parameters.parm.capture.timeperframe.numerator;
    }

    v4l2_requestbuffers request {};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (!xioctl(VIDIOC_REQBUFS, &request) || request.count == 0)
        return false;
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (!xioctl(VIDIOC_QUERYBUF, &buffer)) {
            stop();
            return false;
        }
        void* start = m_device->mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (start == MAP_FAILED) {
            stop();
            return false;
        }
        m_buffers.push_back({start, buffer.length});
        if (!xioctl(VIDIOC_QBUF, &buffer)) {
            stop();
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!xioctl(VIDIOC_STREAMON, &type)) {
        stop();
        return false;
    }
    m_streaming = true;
    return true;
}

bool V4l2Capture::grab()
{
    m_haveFrame = false;
    if (!m_streaming && !start())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGrabTimeoutMs);
    for (;;) {
        if (m_cancelled)
            return false;
        pollfd fds {m_fd, POLLIN, 0};
        const int ready = m_device->poll(&fds, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            continue;
        }
        if (fds.revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (!xioctl(VIDIOC_DQBUF, &buffer)) {
            if (errno == EAGAIN)
                continue;
            return false; // ENODEV: the camera went away
        }
        if (buffer.index >= m_buffers.size())
            return false;
        const size_t used = std::min<size_t>(buffer.bytesused, m_buffers[buffer.index].length);
        const auto* data = static_cast<const unsigned char*>(m_buffers[buffer.index].start);
        m_frame.assign(data, data + used);
        xioctl(VIDIOC_QBUF, &buffer);
        m_haveFrame = true;
        return true;
    }
}

bool V4l2Capture::retrieve(cv::OutputArray image, int /*flag*/)
{
    if (!m_haveFrame)
        return false;
    if (m_pixelFormat == V4L2_PIX_FMT_YUYV) {
        if (m_frame.size() < size_t(m_width) * m_height * 2)
            return false;
        cv::cvtColor(cv::Mat(m_height, m_width, CV_8UC2, m_frame.data()), image, cv::COLOR_YUV2BGR_YUYV);
        return true;
    }
    cv::Mat decoded = cv::imdecode(m_frame, cv::IMREAD_COLOR);
    if (decoded.empty())
        return false;
    decoded.copyTo(image);
    return true;
}

bool V4l2Capture::set(int propId, double value)
{
    if (m_streaming)
        return false;
    switch (propId) {
    case CAP_PROP_FRAME_WIDTH:
        m_width = static_cast<int>(value);
        return true;
    case CAP_PROP_FRAME_HEIGHT:
        m_height = static_cast<int>(value);
        return true;
    case CAP_PROP_FPS:
        m_fps = value;
        return true;
    default:
        return false;
    }
}

double V4l2Capture::get(int propId) const
{
    switch (propId) {
    case CAP_PROP_FRAME_WIDTH:
        return m_width;
    case CAP_PROP_FRAME_HEIGHT:
        return m_height;
    case CAP_PROP_FPS:
        return m_fps;
    case CAP_PROP_FOURCC:
        return m_pixelFormat;
    default:
        return 0;
    }
}

bool V4l2Capture::getResolutionList(std::vector<cv::Size>& sizes, int& count)
{
    sizes.clear();
    for (uint32_t i = 0;; ++i) {
        v4l2_frmsizeenum size {};
        size.index = i;
        size.pixel_format = m_pixelFormat;
        if (!xioctl(VIDIOC_ENUM_FRAMESIZES, &size))
            break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.emplace_back(int(size.discrete.width), int(size.discrete.height));
        } else {
            sizes.emplace_back(int(size.stepwise.min_width), int(size.stepwise.min_height));
            sizes.emplace_back(int(size.stepwise.max_width), int(size.stepwise.max_height));
            break;
        }
    }
    count = static_cast<int>(sizes.size());
    return !sizes.empty();
}

void V4l2Capture::cancel()
{
    m_cancelled = true;
}

} // namespace kyvio
