// The factory of image processors (plug-ins in plugins/imgproc). GUI thread.
#include "kyimageprocessorfactory.h"

#include "kyimageprocessordescriptor.h"

KyImageProcessorFactory::KyImageProcessorFactory()
    : KyPluginLoader(QStringLiteral("imgproc"), QStringLiteral("com.drevant.image.processor"))
{
}

KyImageProcessorFactory::~KyImageProcessorFactory() = default;

KyImageProcessorFactory* KyImageProcessorFactory::instance()
{
    // Never destroyed: descriptors of loaded libraries outlive every caller.
    static KyImageProcessorFactory* factory = new KyImageProcessorFactory;
    return factory;
}

QList<KyImageProcessorDescriptor*> KyImageProcessorFactory::getImageProcessorList() const
{
    QList<KyImageProcessorDescriptor*> list;
    for (KyPluginDescriptor* plugin : getPluginInstances()) {
        if (auto* descriptor = qobject_cast<KyImageProcessorDescriptor*>(plugin))
            list.append(descriptor);
    }
    return list;
}

KyImageProcessorDescriptor* KyImageProcessorFactory::getDescriptor(const QString& id) const
{
    for (KyImageProcessorDescriptor* descriptor : getImageProcessorList()) {
        if (descriptor->getName() == id)
            return descriptor;
    }
    return nullptr;
}
