#ifndef KYIMAGEPOSTPROCESSOR_H
#define KYIMAGEPOSTPROCESSOR_H

// A look at the newest frame of a video source, run on its image processing
// thread; never changes the frame.

#include "kyobject.h"
#include "kyreference.h"
#include "kyvidcapture_global.h"

class KyVideoFrameData;

class KYVIDCAPTURE_EXPORT KyImagePostProcessor : public KyObject
{
    Q_OBJECT
public:
    KyImagePostProcessor() = default;
    virtual QString getName() = 0;
    virtual void process(KyReference<KyVideoFrameData> frame) = 0;

protected:
    ~KyImagePostProcessor() override = default;
};

#endif // KYIMAGEPOSTPROCESSOR_H
