#ifndef KYIMAGEPREPROCESSORDESCRIPTOR_H
#define KYIMAGEPREPROCESSORDESCRIPTOR_H

// Root object of an image-pre-processor plug-in; creates a new floating
// pre-processor for the video source that will run it. GUI thread.

#include "kyplugindescriptor.h"
#include "kyvideo_global.h"

class KyImagePreProcessor;
class KyVideoSource;

class KYVIDEO_EXPORT KyImagePreProcessorDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
public:
    KyImagePreProcessorDescriptor(const QString& id, const QString& displayName);
    ~KyImagePreProcessorDescriptor() override;

    virtual KyImagePreProcessor* createImagePreProcessor(KyVideoSource* source) = 0;
};

#endif // KYIMAGEPREPROCESSORDESCRIPTOR_H
