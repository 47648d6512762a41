#ifndef KYLOCALCAMERABACKEND_H
#define KYLOCALCAMERABACKEND_H

// The local cameras a video source offers: a replaceable back end that lists
// them with their entry texts and opens one by its local index through the
// video I/O layer (kyvio::VideoCapture with back end 700, which asks
// kyvio::LocalCaptureOpeners). The default back end lists the capture-capable
// V4L2 nodes /dev/video<N> (local index N); a test back end claims its own
// indices in LocalCaptureOpeners and announces plug and unplug through
// KyHALManager's event source. GUI thread, except opening, which happens on
// the capture thread through the opener table.

#include "kyvidcapture_global.h"

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>

struct KYVIDCAPTURE_EXPORT KyLocalCamera
{
    // The device entry: "V4L[dev-id:" + /dev/v4l/by-id name (else the bus
    // info) + "] " + card name.
    QString entry;
    // The index that kyvio::VideoCapture opens with back end 700.
    int index = -1;
};

class KYVIDCAPTURE_EXPORT KyLocalCameraBackend
{
public:
    virtual ~KyLocalCameraBackend();

    // The cameras present now, in a stable order (by local index).
    virtual QList<KyLocalCamera> cameras() = 0;

    // The back end in use; the V4L2 one unless a test installed another.
    static KyLocalCameraBackend* current();
    // Installs `backend` (not owned; null restores the default) and returns
    // the previous one.
    static KyLocalCameraBackend* setCurrent(KyLocalCameraBackend* backend);
};

#endif // KYLOCALCAMERABACKEND_H
