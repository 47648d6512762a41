// kyvio::VideoCapture: a video file, network stream, GStreamer pipeline or
// local device delivering BGR frames. Used from one thread at a time;
// set(CAP_PROP_CANCEL) may come from another thread to end a blocked
// open, start or grab. Camera classes derive from it and override the
// virtual operations.
#ifndef KYVIO_VIDEOCAPTURE_H
#define KYVIO_VIDEOCAPTURE_H

#include "kyvideoio_global.h"

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kyvio {

class CaptureBackend;

class KYVIDEOIO_EXPORT VideoCapture
{
public:
    VideoCapture();
    VideoCapture(const std::string& filename, int apiPreference = CAP_ANY);
    VideoCapture(int index, int apiPreference = CAP_ANY);
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // The virtual operations, in this order.
    virtual ~VideoCapture();
    virtual bool open(int index, int apiPreference = CAP_ANY);
    virtual bool open(const std::string& filename, int apiPreference = CAP_ANY);
    // Once after opening and setting properties; true: grab and retrieve
    // deliver frames. Blocks for network streams until they open.
    virtual bool start();
    virtual bool isOpened() const;
    virtual void release();
    virtual bool grab();
    virtual bool retrieve(cv::OutputArray image, int flag = 0);
    virtual VideoCapture& operator>>(cv::UMat& image);
    virtual VideoCapture& operator>>(cv::Mat& image);
    virtual bool read(cv::OutputArray image);
    // Reserved for capture classes; 0 here.
    virtual int reserved();
    virtual bool set(int propId, double value);
    virtual double get(int propId) const;
    // True when `sizes` holds the device's resolutions; count is their
    // number.
    virtual bool getResolutionList(std::vector<cv::Size>& sizes, int& count);

private:
    void setBackend(CaptureBackend* backend);
    std::shared_ptr<CaptureBackend> backend() const;

    // Guards the pointer only, so that a cancel from another thread finds
    // the back end that is blocking.
    mutable std::mutex m_mutex;
    std::shared_ptr<CaptureBackend> m_backend;
};

} // namespace kyvio

#endif // KYVIO_VIDEOCAPTURE_H
