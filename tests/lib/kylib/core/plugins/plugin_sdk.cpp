#include "kytestplugins.h"

// Built into the fake SDK tree only.
class KyTestSdkPlugin : public KyTestPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.kytest.Sdk")
public:
    KyTestSdkPlugin() : KyTestPluginDescriptor(QStringLiteral("kytest-sdk"), QStringLiteral("SDK")) {}
};

#include "plugin_sdk.moc"
