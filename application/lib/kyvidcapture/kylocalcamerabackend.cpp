// The installed local camera back end. Any thread may read it; tests install
// theirs before the sources that list cameras exist.
#include "kylocalcamerabackend.h"

#include "kyv4l2camerabackend.h"

#include <atomic>

namespace {

std::atomic<KyLocalCameraBackend*> g_backend {nullptr};

} // namespace

KyLocalCameraBackend::~KyLocalCameraBackend() = default;

KyLocalCameraBackend* KyLocalCameraBackend::current()
{
    static KyV4l2CameraBackend v4l2;
    KyLocalCameraBackend* backend = g_backend.load();
    return backend ? backend : &v4l2;
}

KyLocalCameraBackend* KyLocalCameraBackend::setCurrent(KyLocalCameraBackend* backend)
{
    return g_backend.exchange(backend);
}
