#ifndef KYGIGAEVISIONCAMERA_H
#define KYGIGAEVISIONCAMERA_H

#include "kygigev_global.h"

#include "kygigaevisiondevice.h"
#include "kyrefcountingobjbase.h"
#include "kyreference.h"

#include <opencv2/core.hpp>

class KyGigaEVisionCameraPrivate;

// Acquisition from one opened KyGigaEVisionDevice: control, stream channel 0
// pointed at a local socket, GVSP received on KyGigaEVisionStreamThread.
// start, grab, retrieve and stop run on one (grabbing) thread. The camera's
// destructor closes the device.
class KYGIGEV_EXPORT KyGigaEVisionCamera : public KyRefCountingObjBase
{
public:
    explicit KyGigaEVisionCamera(KyGigaEVisionDevice* device);
    ~KyGigaEVisionCamera() override;

    KyGigaEVisionCamera(const KyGigaEVisionCamera&) = delete;
    KyGigaEVisionCamera& operator=(const KyGigaEVisionCamera&) = delete;

    bool startCapture();
    void stopCapture();
    // Waits up to 1000 ms for a complete frame; sends the heartbeat once a
    // second and stops the capture after four failed heartbeats in a row.
    bool grabFrame();
    // The current BGR frame (shared, no copy); empty after a failed grab.
    cv::Mat retrieveFrame();

    int getVideoWidth();
    int getVideoHeight();
    int getFPS();
    bool setVideoWidth(int width);
    bool setVideoHeight(int height);
    bool setFPS(int fps);

    // Blocks never delivered since the capture started: payload missing, or
    // dropped because the grabs fell further behind than the receiver queues.
    quint64 getDroppedFrameCount() const;

private:
    KyGigaEVisionCameraPrivate* d;
};

#endif // KYGIGAEVISIONCAMERA_H
