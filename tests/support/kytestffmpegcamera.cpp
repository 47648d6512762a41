// The tests' local camera list and its plug and unplug notifications. GUI
// thread; the openers run on capture threads.
#include "kytestffmpegcamera.h"

#include "kydeviceeventsource.h"
#include "kyhalmanager.h"
#include "localcaptureopeners.h"

#include <QtCore/QStandardPaths>

#include <map>
#include <mutex>

struct KyTestFFmpegCamera::Registry
{
    std::mutex mutex;
    std::map<int, std::shared_ptr<KyTestFFmpegCameraState>> cameras;
};

KyTestFFmpegCamera::KyTestFFmpegCamera()
    : m_previous(KyLocalCameraBackend::setCurrent(this)), m_registry(std::make_shared<Registry>())
{
    auto* events = new KyDeviceEventSource;
    KyHALManager::instance()->setEventSource(events);
    m_events = events;
}

KyTestFFmpegCamera::~KyTestFFmpegCamera()
{
    for (int index : qAsConst(m_claimed))
        kyvio::LocalCaptureOpeners::unclaim(index);
    {
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        for (auto& camera : m_registry->cameras)
            camera.second->present = false;
        m_registry->cameras.clear();
    }
    KyLocalCameraBackend::setCurrent(m_previous);
}

QList<KyLocalCamera> KyTestFFmpegCamera::cameras()
{
    QList<KyLocalCamera> list;
    std::lock_guard<std::mutex> lock(m_registry->mutex);
    for (const auto& camera : m_registry->cameras)
        list.append({entry(camera.second->name, camera.second->id), camera.first});
    return list;
}

bool KyTestFFmpegCamera::plug(int index, const QString& name, const QString& id, const QList<QSize>& resolutions,
                              int fps, KyTestFFmpegCameraState::PixelFormat format)
{
    if (camera(index))
        return false;
    if (!m_claimed.contains(index)) {
        std::weak_ptr<Registry> registry = m_registry;
        const bool claimed = kyvio::LocalCaptureOpeners::claim(index, [registry](int at) -> kyvio::CaptureBackend* {
            std::shared_ptr<Registry> cameras = registry.lock();
            if (!cameras)
                return nullptr;
            std::lock_guard<std::mutex> lock(cameras->mutex);
            auto it = cameras->cameras.find(at);
            if (it == cameras->cameras.end() || !it->second->present)
                return nullptr;
            return new KyTestFFmpegCapture(it->second);
        });
        if (!claimed)
            return false;
        m_claimed.append(index);
    }
    auto state = std::make_shared<KyTestFFmpegCameraState>();
    state->name = name;
    state->id = id;
    state->index = index;
    state->resolutions = resolutions;
    state->fps = fps;
    state->format = format;
    {
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        m_registry->cameras[index] = state;
    }
    if (m_events)
        emit m_events->deviceArrived();
    return true;
}

void KyTestFFmpegCamera::unplug(int index)
{
    {
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        auto it = m_registry->cameras.find(index);
        if (it == m_registry->cameras.end())
            return;
        it->second->present = false;
        m_registry->cameras.erase(it);
    }
    if (m_events)
        emit m_events->deviceRemoved();
}

void KyTestFFmpegCamera::setStalled(int index, bool stalled)
{
    if (auto state = camera(index))
        state->stalled = stalled;
}

void KyTestFFmpegCamera::setGrabTimeout(int index, int milliseconds)
{
    if (auto state = camera(index))
        state->grabTimeoutMs = milliseconds;
}

std::shared_ptr<KyTestFFmpegCameraState> KyTestFFmpegCamera::camera(int index) const
{
    std::lock_guard<std::mutex> lock(m_registry->mutex);
    auto it = m_registry->cameras.find(index);
    return it == m_registry->cameras.end() ? nullptr : it->second;
}

QString KyTestFFmpegCamera::entry(const QString& name, const QString& id)
{
    return QStringLiteral("V4L[dev-id:%1] %2").arg(id, name);
}

bool KyTestFFmpegCamera::ffmpegAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}
