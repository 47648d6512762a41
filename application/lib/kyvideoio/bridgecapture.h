// Capture through the video bridge (back ends 0 and 1900): files at once,
// network streams when started, so that a blocked open can be cancelled
// through the capture object.
#ifndef KYVIO_BRIDGECAPTURE_H
#define KYVIO_BRIDGECAPTURE_H

#include "capturebackend.h"

#include <atomic>
#include <string>

namespace kyvio {

struct MediaBridgeLibrary;

class BridgeCapture : public CaptureBackend
{
public:
    // Null when the bridge is missing or the file does not open.
    static BridgeCapture* open(const std::string& filename);
    ~BridgeCapture() override;

    bool start() override;
    bool grab() override;
    bool retrieve(cv::OutputArray image, int flag) override;
    bool set(int propId, double value) override;
    double get(int propId) const override;
    void cancel() override;

private:
    BridgeCapture(const MediaBridgeLibrary* bridge, void* capture, const std::string& filename);

    const MediaBridgeLibrary* m_bridge;
    void* m_capture;
    std::string m_filename;
    std::atomic<bool> m_started {false};
    // A cancel that came before the bridge's open began (which clears the
    // bridge's own flag).
    std::atomic<bool> m_cancelled {false};
    double m_convertRgb = 1;
};

} // namespace kyvio

#endif // KYVIO_BRIDGECAPTURE_H
