#ifndef KYIMAGEPROCESSORFACTORY_H
#define KYIMAGEPROCESSORFACTORY_H

// The process-wide factory of image processors: takes the plug-ins of
// plugins/imgproc whose interface id begins with "com.drevant.image.processor"
// and lists their descriptors. Created on its first instance() call, which
// must happen on the GUI thread during start-up (no locking); never
// destroyed. GUI thread.

#include "kypluginloader.h"
#include "kyvideo_global.h"

#include <QtCore/QList>

class KyImageProcessorDescriptor;

class KYVIDEO_EXPORT KyImageProcessorFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KyImageProcessorFactory* instance();

    // The loaded root objects that are KyImageProcessorDescriptors, in load order.
    QList<KyImageProcessorDescriptor*> getImageProcessorList() const;
    // The first of them named id exactly (case-sensitive); null when none.
    KyImageProcessorDescriptor* getDescriptor(const QString& id) const;

private:
    KyImageProcessorFactory();
    ~KyImageProcessorFactory() override;
};

#endif // KYIMAGEPROCESSORFACTORY_H
