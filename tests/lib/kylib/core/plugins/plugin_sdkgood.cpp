#include "kytestplugins.h"

// Built into the fake SDK tree with the id of plugin_good: the program's own
// copy must win.
class KyTestSdkGoodPlugin : public KyTestPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.kytest.Good")
public:
    KyTestSdkGoodPlugin() : KyTestPluginDescriptor(QStringLiteral("kytest-good-sdk"), QStringLiteral("SDK good")) {}
};

#include "plugin_sdkgood.moc"
