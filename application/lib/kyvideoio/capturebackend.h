// What a VideoCapture delegates to: one opened back end (the video bridge,
// GStreamer, a local device). Called on the capture's thread, except
// cancel(), which may come from any thread.
#ifndef KYVIO_CAPTUREBACKEND_H
#define KYVIO_CAPTUREBACKEND_H

#include "kyvideoio_global.h"

#include <opencv2/core.hpp>

#include <vector>

namespace kyvio {

class KYVIDEOIO_EXPORT CaptureBackend
{
public:
    virtual ~CaptureBackend() = default;
    // Begins delivery; may block (network streams) until cancel().
    virtual bool start() { return true; }
    virtual bool grab() = 0;
    virtual bool retrieve(cv::OutputArray image, int flag) = 0;
    virtual bool set(int propId, double value) = 0;
    virtual double get(int propId) const = 0;
    virtual bool getResolutionList(std::vector<cv::Size>& /*sizes*/, int& /*count*/) { return false; }
    // Ends a blocked open, start or grab; any thread.
    virtual void cancel() {}
};

} // namespace kyvio

#endif // KYVIO_CAPTUREBACKEND_H
