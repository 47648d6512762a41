#ifndef KYIMAGEPROCESSORDESCRIPTOR_H
#define KYIMAGEPROCESSORDESCRIPTOR_H

// Root object of an image-processor plug-in: name = descriptor id (the
// processors' key), description = the display name of the menus. Both
// create operations return a new floating processor (the caller adopts it).
// GUI thread.

#include "kyplugindescriptor.h"
#include "kyvideo_global.h"

class KyImageProcessor;
class KyProject;

class KYVIDEO_EXPORT KyImageProcessorDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
public:
    KyImageProcessorDescriptor(const QString& id, const QString& displayName);
    ~KyImageProcessorDescriptor() override;

    virtual KyImageProcessor* createImageProcessor(KyProject* project) = 0;
    virtual KyImageProcessor* createImageProcessor() = 0;
};

#endif // KYIMAGEPROCESSORDESCRIPTOR_H
