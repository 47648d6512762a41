// The installed local camera back end. Any thread may read it; tests install
// theirs before the sources that list cameras exist.
#include "kylocalcamerabackend.h"

#include <atomic>

namespace {

std::atomic<KyLocalCameraBackend*> g_backend {nullptr};

} // namespace

KyLocalCameraBackend::~KyLocalCameraBackend() = default;

KyLocalCameraBackend* KyLocalCameraBackend::current()
{
    return g_backend.load();
}

KyLocalCameraBackend* KyLocalCameraBackend::setCurrent(KyLocalCameraBackend* backend)
{
    return g_backend.exchange(backend);
}
