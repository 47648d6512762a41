#ifndef KYTESTFFMPEGCAMERA_H
#define KYTESTFFMPEGCAMERA_H

// The tests' local cameras: a KyLocalCameraBackend whose cameras are ffmpeg
// test patterns (KyTestFFmpegCapture). Constructing it installs it as the
// current back end and gives KyHALManager a device event source of its own;
// plug() and unplug() change the list and emit deviceArrived() and
// deviceRemoved() there, as the system's device monitor does. Each camera
// claims its local index in kyvio::LocalCaptureOpeners, so back end 700
// opens it by that index; the claims end, and captures still open see the
// camera gone, when the object is destroyed (which also restores the back
// end it replaced). GUI thread, except the openers (capture threads).

#include "kylocalcamerabackend.h"
#include "kytestffmpegcapture.h"

#include <QtCore/QPointer>

#include <memory>

class KyDeviceEventSource;

class KyTestFFmpegCamera : public KyLocalCameraBackend
{
public:
    KyTestFFmpegCamera();
    ~KyTestFFmpegCamera() override;
    KyTestFFmpegCamera(const KyTestFFmpegCamera&) = delete;
    KyTestFFmpegCamera& operator=(const KyTestFFmpegCamera&) = delete;

    // Entries "V4L[dev-id:<id>] <name>" of the cameras plugged, by index.
    QList<KyLocalCamera> cameras() override;

    // Plugs a camera at local index `index`; false when that index is
    // plugged already or another opener holds it.
    bool plug(int index, const QString& name, const QString& id, const QList<QSize>& resolutions,
              int fps = 25, KyTestFFmpegCameraState::PixelFormat format = KyTestFFmpegCameraState::BGR24);
    // Drops the camera from the list; its open captures fail their next grab.
    void unplug(int index);
    // A stalled camera stops delivering until released.
    void setStalled(int index, bool stalled);
    // How long a grab waits for a frame (1000 ms unless set).
    void setGrabTimeout(int index, int milliseconds);

    // The camera's shared state, null when not plugged.
    std::shared_ptr<KyTestFFmpegCameraState> camera(int index) const;
    // The entry text of a camera.
    static QString entry(const QString& name, const QString& id);
    // True when an ffmpeg program is on the path.
    static bool ffmpegAvailable();

private:
    struct Registry;

    KyLocalCameraBackend* m_previous;
    QPointer<KyDeviceEventSource> m_events;
    // The plugged cameras by index, shared with the openers.
    std::shared_ptr<Registry> m_registry;
    // Every index claimed by this object (kept after unplug, so the index
    // never falls back to a real /dev/video node during the test).
    QList<int> m_claimed;
};

#endif // KYTESTFFMPEGCAMERA_H
