// GStreamer pipelines (back end 1800) through Debian OpenCV's own
// GStreamer capture.
#ifndef KYVIO_GSTREAMERCAPTURE_H
#define KYVIO_GSTREAMERCAPTURE_H

#include "capturebackend.h"

#include <memory>
#include <string>

namespace cv {
class VideoCapture;
}

namespace kyvio {

class GStreamerCapture : public CaptureBackend
{
public:
    // Null when the pipeline does not start.
    static GStreamerCapture* open(const std::string& pipeline);
    ~GStreamerCapture() override;

    bool grab() override;
    bool retrieve(cv::OutputArray image, int flag) override;
    bool set(int propId, double value) override;
    double get(int propId) const override;

private:
    explicit GStreamerCapture(std::unique_ptr<cv::VideoCapture> capture);
    std::unique_ptr<cv::VideoCapture> m_capture;
};

} // namespace kyvio

#endif // KYVIO_GSTREAMERCAPTURE_H
