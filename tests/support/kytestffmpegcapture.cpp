// The tests' camera capture: an ffmpeg child writing raw frames to a pipe,
// a reader thread keeping the newest frame, grab() and retrieve() on the
// capture's thread.
#include "kytestffmpegcapture.h"

#include "kyvideoio_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QStandardPaths>

#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSliceMs = 50;
// Allowance for ffmpeg's start-up on a loaded machine.
constexpr int kStartUpMs = 5000;

// "NV12" and "BGR3", first character in the lowest byte.
constexpr quint32 kFourccNV12 = 0x3231564E;
constexpr quint32 kFourccBGR3 = 0x33524742;

QByteArray ffmpegPath()
{
    static const QByteArray path = QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toLocal8Bit();
    return path;
}

} // namespace

KyTestFFmpegCapture::KyTestFFmpegCapture(std::shared_ptr<KyTestFFmpegCameraState> camera)
    : m_camera(std::move(camera))
{
    const QSize size = m_camera->resolutions.value(0, QSize(640, 480));
    m_width = size.width();
    m_height = size.height();
    m_fps = m_camera->fps;
}

KyTestFFmpegCapture::~KyTestFFmpegCapture()
{
    stopChild();
}

bool KyTestFFmpegCapture::start()
{
    if (m_pid)
        return true;
    if (m_cancelled || !m_camera->present)
        return false;
    const QByteArray program = ffmpegPath();
    if (program.isEmpty())
        return false;

    // The size asked for when the camera lists it, else its default size.
    const QSize wanted(m_width, m_height);
    if (!m_camera->resolutions.contains(wanted)) {
        const QSize fallback = m_camera->resolutions.value(0, QSize(640, 480));
        m_width = fallback.width();
        m_height = fallback.height();
    }
    if (m_fps <= 0 || m_fps > 240)
        m_fps = m_camera->fps;

    const bool nv12 = m_camera->format == KyTestFFmpegCameraState::NV12;
    const QByteArray input = QByteArray("testsrc2=size=") + QByteArray::number(m_width) + 'x'
        + QByteArray::number(m_height) + ":rate=" + QByteArray::number(m_fps);
    const QByteArray pixelFormat = nv12 ? "nv12" : "bgr24";
    const char* argv[] = {program.constData(), "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                          input.constData(), "-f", "rawvideo", "-pix_fmt", pixelFormat.constData(), "pipe:1",
                          nullptr};

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Only async-signal-safe calls between fork and exec: the test process
    // has threads.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (devNull >= 0)
        ::close(devNull);
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    // Should this process die, the child's next write fails (EPIPE) and it
    // ends on its own.
    m_pid = pid;
    m_fd = fds[0];
    ++m_camera->running;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readerEnded = false;
    }
    m_stopReader = false;
    const size_t frameBytes = nv12 ? size_t(m_width) * m_height * 3 / 2 : size_t(m_width) * m_height * 3;
    m_reader = std::thread(&KyTestFFmpegCapture::readFrames, this, m_fd, frameBytes);
    return true;
}

void KyTestFFmpegCapture::readFrames(int fd, size_t frameBytes)
{
    std::vector<unsigned char> buffer(frameBytes);
    size_t filled = 0;
    while (!m_stopReader) {
        pollfd pfd {fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kSliceMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer.data() + filled, frameBytes - filled);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break; // the child ended
        filled += size_t(n);
        if (filled < frameBytes)
            continue;
        filled = 0;
        if (m_camera->stalled)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_latest.swap(buffer);
            ++m_latestNumber;
        }
        buffer.resize(frameBytes);
        m_frameReady.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readerEnded = true;
    }
    m_frameReady.notify_all();
}

bool KyTestFFmpegCapture::grab()
{
    m_haveFrame = false;
    if (!m_pid && !start())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The child's first frame also waits for ffmpeg to start.
    const int waitMs = m_camera->grabTimeoutMs.load() + (m_latestNumber == 0 ? kStartUpMs : 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (m_cancelled)
            return false;
        if (!m_camera->present) {
            // Unplugged: the device is gone for good.
            lock.unlock();
            stopChild();
            return false;
        }
        // A stalled camera delivers nothing, not even a frame that came in
        // before the stall and was not grabbed yet.
        if (m_camera->stalled)
            m_grabbedNumber = m_latestNumber;
        if (m_latestNumber > m_grabbedNumber) {
            m_frame = m_latest;
            m_grabbedNumber = m_latestNumber;
            m_haveFrame = true;
            return true;
        }
        if (m_readerEnded)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_frameReady.wait_for(lock, std::chrono::milliseconds(kSliceMs));
    }
}

bool KyTestFFmpegCapture::retrieve(cv::OutputArray image, int /*flag*/)
{
    if (!m_haveFrame)
        return false;
    if (m_camera->format == KyTestFFmpegCameraState::NV12) {
        const cv::Mat raw(m_height * 3 / 2, m_width, CV_8UC1, m_frame.data());
        if (m_convertRgb)
            cv::cvtColor(raw, image, cv::COLOR_YUV2BGR_NV12);
        else
            raw.copyTo(image);
        return true;
    }
    cv::Mat(m_height, m_width, CV_8UC3, m_frame.data()).copyTo(image);
    return true;
}

bool KyTestFFmpegCapture::set(int propId, double value)
{
    switch (propId) {
    case kyvio::CAP_PROP_CANCEL:
        cancel();
        return true;
    case kyvio::CAP_PROP_CONVERT_RGB:
        m_convertRgb = value != 0;
        return true;
    case kyvio::CAP_PROP_FRAME_WIDTH:
    case kyvio::CAP_PROP_FRAME_HEIGHT:
    case kyvio::CAP_PROP_FPS:
        if (m_pid)
            return false;
        if (propId == kyvio::CAP_PROP_FRAME_WIDTH)
            m_width = int(value);
        else if (propId == kyvio::CAP_PROP_FRAME_HEIGHT)
            m_height = int(value);
        else
            m_fps = value;
        return true;
    default:
        return false;
    }
}

double KyTestFFmpegCapture::get(int propId) const
{
    switch (propId) {
    case kyvio::CAP_PROP_FRAME_WIDTH:
        return m_width;
    case kyvio::CAP_PROP_FRAME_HEIGHT:
        return m_height;
    case kyvio::CAP_PROP_FPS:
        return m_fps;
    case kyvio::CAP_PROP_FOURCC:
        return m_camera->format == KyTestFFmpegCameraState::NV12 ? kFourccNV12 : kFourccBGR3;
    case kyvio::CAP_PROP_CONVERT_RGB:
        return m_convertRgb ? 1 : 0;
    case kyvio::CAP_PROP_POS_FRAMES:
        // The child's frames up to the one grabbed last (grab's thread).
        return double(m_grabbedNumber);
    default:
        return 0;
    }
}

bool KyTestFFmpegCapture::getResolutionList(std::vector<cv::Size>& sizes, int& count)
{
    sizes.clear();
    for (const QSize& size : m_camera->resolutions)
        sizes.emplace_back(size.width(), size.height());
    count = int(sizes.size());
    return !sizes.empty();
}

void KyTestFFmpegCapture::cancel()
{
    m_cancelled = true;
    m_frameReady.notify_all();
}

void KyTestFFmpegCapture::stopChild()
{
    if (!m_pid)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_stopReader = true;
    if (m_reader.joinable())
        m_reader.join();
    ::close(m_fd);
    m_fd = -1;
    m_pid = 0;
    --m_camera->running;
}
