#include "kytestplugins.h"

// Same interface id as plugin_wrongroot, file name sorting after it.
class KyTestRightRootPlugin : public KyTestPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.kytest.Root")
public:
    KyTestRightRootPlugin() : KyTestPluginDescriptor(QStringLiteral("kytest-rightroot"), QStringLiteral("Right root")) {}
};

#include "plugin_rightroot.moc"
