// The factory of image pre-processors (plug-ins in plugins/imgproc). GUI thread.
#include "kyimagepreprocessorfactory.h"

#include "kyimagepreprocessordescriptor.h"

KyImagePreProcessorFactory::KyImagePreProcessorFactory()
    : KyPluginLoader(QStringLiteral("imgproc"), QStringLiteral("com.drevant.image.preprocessor"))
{
}

KyImagePreProcessorFactory::~KyImagePreProcessorFactory() = default;

KyImagePreProcessorFactory* KyImagePreProcessorFactory::instance()
{
    // Never destroyed: descriptors of loaded libraries outlive every caller.
    static KyImagePreProcessorFactory* factory = new KyImagePreProcessorFactory;
    return factory;
}

QList<KyImagePreProcessorDescriptor*> KyImagePreProcessorFactory::getImageProcessorList() const
{
    QList<KyImagePreProcessorDescriptor*> list;
    for (KyPluginDescriptor* plugin : getPluginInstances()) {
        if (auto* descriptor = qobject_cast<KyImagePreProcessorDescriptor*>(plugin))
            list.append(descriptor);
    }
    return list;
}

KyImagePreProcessorDescriptor* KyImagePreProcessorFactory::getDescriptor(const QString& id) const
{
    for (KyImagePreProcessorDescriptor* descriptor : getImageProcessorList()) {
        if (descriptor->getName() == id)
            return descriptor;
    }
    return nullptr;
}
