#ifndef KYTESTFFMPEGCAPTURE_H
#define KYTESTFFMPEGCAPTURE_H

// The capture back end of the tests' local cameras: frames of an ffmpeg
// child ("-re -f lavfi -i testsrc2=size=WxH:rate=R -f rawvideo" in bgr24 or
// nv12 to a pipe), read by a thread of its own so the child never blocks and
// paces itself in real time, as a camera does. start(), grab(), retrieve(),
// set() and get() run on the capture's thread, cancel() on any thread. The
// child is killed and reaped when the capture stops, fails, is cancelled,
// sees its camera unplugged, or is destroyed.

#include "capturebackend.h"

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One test camera: what it offers and its live state. Shared by the camera
// list (GUI thread) and every capture opened on it (capture threads).
struct KyTestFFmpegCameraState
{
    enum PixelFormat { BGR24, NV12 };

    QString name;
    QString id;
    int index = -1;
    // The first is the default size; a size asked for that is not listed
    // gives the default.
    QList<QSize> resolutions;
    int fps = 25;
    PixelFormat format = BGR24;
    // How long grab() waits for a frame before it fails (a real camera's
    // driver times out too); the first frame of a child gets 5 s more.
    std::atomic<int> grabTimeoutMs {1000};

    // Cleared on unplug: captures open on the camera fail their next grab.
    std::atomic<bool> present {true};
    // While set the camera delivers nothing (frames are read and dropped).
    std::atomic<bool> stalled {false};
    // ffmpeg children running for this camera.
    std::atomic<int> running {0};
};

class KyTestFFmpegCapture : public kyvio::CaptureBackend
{
public:
    explicit KyTestFFmpegCapture(std::shared_ptr<KyTestFFmpegCameraState> camera);
    ~KyTestFFmpegCapture() override;

    // Starts the child at the size and rate set; false when cancelled,
    // unplugged or ffmpeg does not start.
    bool start() override;
    // Waits for a frame newer than the last one grabbed (starting first
    // when needed); false on cancel, unplug, end of the child or time-out.
    bool grab() override;
    // BGR, or with CAP_PROP_CONVERT_RGB 0 on an NV12 camera the raw frame:
    // one 8-bit channel, height * 3 / 2 rows (Y rows, then interleaved UV).
    bool retrieve(cv::OutputArray image, int flag) override;
    // Width, height and rate before start (false once started),
    // CAP_PROP_CONVERT_RGB, CAP_PROP_CANCEL.
    bool set(int propId, double value) override;
    // Width, height, rate, CAP_PROP_FOURCC ("NV12" or "BGR3"), CAP_PROP_CONVERT_RGB.
    double get(int propId) const override;
    bool getResolutionList(std::vector<cv::Size>& sizes, int& count) override;
    void cancel() override;

    // Process id of the running child, 0 when none.
    pid_t childPid() const { return m_pid; }

private:
    void readFrames(int fd, size_t frameBytes);
    void stopChild();

    std::shared_ptr<KyTestFFmpegCameraState> m_camera;
    int m_width = 0;
    int m_height = 0;
    double m_fps = 0;
    bool m_convertRgb = true;
    std::atomic<bool> m_cancelled {false};

    pid_t m_pid = 0;
    int m_fd = -1;
    std::thread m_reader;
    std::atomic<bool> m_stopReader {false};

    // Guards the frame slot between the reader and grab().
    std::mutex m_mutex;
    std::condition_variable m_frameReady;
    std::vector<unsigned char> m_latest;
    quint64 m_latestNumber = 0;
    bool m_readerEnded = false;

    // Owned by the capture's thread.
    std::vector<unsigned char> m_frame;
    quint64 m_grabbedNumber = 0;
    bool m_haveFrame = false;
};

#endif // KYTESTFFMPEGCAPTURE_H
