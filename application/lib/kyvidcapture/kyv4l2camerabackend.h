#ifndef KYV4L2CAMERABACKEND_H
#define KYV4L2CAMERABACKEND_H

// The default local camera back end: the capture-capable V4L2 nodes
// /dev/video<N> (local index N), named by their /dev/v4l/by-id link (else
// their bus info) and card name. GUI thread.

#include "kylocalcamerabackend.h"

class KYVIDCAPTURE_EXPORT KyV4l2CameraBackend : public KyLocalCameraBackend
{
public:
    QList<KyLocalCamera> cameras() override;

    // The entry of a node: "V4L[dev-id:" + id + "] " + card.
    static QString entryText(const QString& id, const QString& card);
};

#endif // KYV4L2CAMERABACKEND_H
