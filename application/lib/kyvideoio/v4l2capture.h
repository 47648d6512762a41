// Local cameras by index (back end 700) through V4L2: /dev/video<index>,
// YUYV or MJPEG frames in memory-mapped buffers, delivered as BGR. The
// capture's thread, except cancel().
#ifndef KYVIO_V4L2CAPTURE_H
#define KYVIO_V4L2CAPTURE_H

#include "capturebackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kyvio {

class V4l2Device;

class V4l2Capture : public CaptureBackend
{
public:
    // Null when the device does not open or cannot capture video.
    static V4l2Capture* open(int index);
    ~V4l2Capture() override;

    // Sets the format (size and rate from set()), maps the buffers and
    // starts streaming.
    bool start() override;
    bool grab() override;
    bool retrieve(cv::OutputArray image, int flag) override;
    bool set(int propId, double value) override;
    double get(int propId) const override;
    bool getResolutionList(std::vector<cv::Size>& sizes, int& count) override;
    void cancel() override;

private:
    V4l2Capture(std::shared_ptr<V4l2Device> device, int fd);
    bool xioctl(unsigned long request, void* argument) const;
    void stop();

    struct Buffer
    {
        void* start = nullptr;
        size_t length = 0;
    };

    std::shared_ptr<V4l2Device> m_device;
    int m_fd;
    uint32_t m_pixelFormat = 0;
    int m_width = 0;
    int m_height = 0;
    double m_fps = 0;
    bool m_streaming = false;
    std::vector<Buffer> m_buffers;
    // The frame last grabbed (a copy; its buffer went back to the driver).
    std::vector<unsigned char> m_frame;
    bool m_haveFrame = false;
    std::atomic<bool> m_cancelled {false};
};

} // namespace kyvio

#endif // KYVIO_V4L2CAPTURE_H
