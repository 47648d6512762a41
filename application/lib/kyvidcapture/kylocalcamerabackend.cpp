// The installed local camera back end. GUI thread.
#include "kylocalcamerabackend.h"

#include "kyv4l2camerabackend.h"

namespace {

KyLocalCameraBackend*& installed()
{
    static KyLocalCameraBackend* backend = nullptr;
    return backend;
}

} // namespace

KyLocalCameraBackend::~KyLocalCameraBackend() = default;

KyLocalCameraBackend* KyLocalCameraBackend::current()
{
    static KyV4l2CameraBackend v4l2;
    KyLocalCameraBackend* backend = installed();
    return backend ? backend : &v4l2;
}

KyLocalCameraBackend* KyLocalCameraBackend::setCurrent(KyLocalCameraBackend* backend)
{
    KyLocalCameraBackend* previous = installed();
    installed() = backend;
    return previous;
}
