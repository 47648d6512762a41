#ifndef KYIMAGEPREPROCESSOR_H
#define KYIMAGEPREPROCESSOR_H

// Base of the image pre-processors: each changes a frame's image in place
// (getMatImage, then setMatImage) before it is recorded or shown. Runs on
// the video source's capture thread; counted, created floating by its
// descriptor. getObjectText is its display name.

#include "kyobject.h"
#include "kyreference.h"
#include "kyvideo_global.h"

class KyVideoFrameData;

class KYVIDEO_EXPORT KyImagePreProcessor : public KyObject
{
    Q_OBJECT
public:
    KyImagePreProcessor();

    virtual void processVideoFrame(KyReference<KyVideoFrameData> frame) = 0;

protected:
    ~KyImagePreProcessor() override;
};

#endif // KYIMAGEPREPROCESSOR_H
