#include "kytestplugins.h"

class KyTestGoodPlugin : public KyTestPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.kytest.Good")
public:
    KyTestGoodPlugin() : KyTestPluginDescriptor(QStringLiteral("kytest-good"), QStringLiteral("Good")) {}
};

#include "plugin_good.moc"
