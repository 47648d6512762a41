#include "kytestplugins.h"

// Same interface id as plugin_good, file name sorting after it.
class KyTestDuplicatePlugin : public KyTestPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.kytest.Good")
public:
    KyTestDuplicatePlugin() : KyTestPluginDescriptor(QStringLiteral("kytest-duplicate"), QStringLiteral("Duplicate")) {}
};

#include "plugin_duplicate.moc"
