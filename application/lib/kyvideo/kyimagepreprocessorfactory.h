#ifndef KYIMAGEPREPROCESSORFACTORY_H
#define KYIMAGEPREPROCESSORFACTORY_H

// The process-wide factory of image pre-processors: takes the plug-ins of
// plugins/imgproc whose interface id begins with "com.drevant.image.preprocessor"
// and lists their descriptors. Created on its first instance() call, which
// must happen on the GUI thread during start-up (no locking); never
// destroyed. GUI thread.

#include "kypluginloader.h"
#include "kyvideo_global.h"

#include <QtCore/QList>

class KyImagePreProcessorDescriptor;

class KYVIDEO_EXPORT KyImagePreProcessorFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KyImagePreProcessorFactory* instance();

    // The loaded root objects that are KyImagePreProcessorDescriptors, in load order.
    QList<KyImagePreProcessorDescriptor*> getImageProcessorList() const;
    // The first of them named id exactly (case-sensitive); null when none.
    KyImagePreProcessorDescriptor* getDescriptor(const QString& id) const;

private:
    KyImagePreProcessorFactory();
    ~KyImagePreProcessorFactory() override;
};

#endif // KYIMAGEPREPROCESSORFACTORY_H
