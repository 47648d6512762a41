// Test plug-in: the image processor prefix with a root object that is a
// plain descriptor, no image processor descriptor.
#include "kyplugindescriptor.h"

class KyTestPlainDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.image.processor.KyTestPlain")
public:
    KyTestPlainDescriptor() : KyPluginDescriptor(QStringLiteral("kytest-plain"), QStringLiteral("Plain")) {}
};

#include "plugin_plain.moc"
