#include "kytestplugins.h"

// Defined nowhere: the dynamic linker refuses the library (a data reference
// is bound at load time even with lazy binding).
extern int kyTestUndefinedSymbol;

class KyTestUnresolvedPlugin : public KyTestPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.kytest.Unresolved")
public:
    KyTestUnresolvedPlugin()
        : KyTestPluginDescriptor(QStringLiteral("kytest-unresolved"), QString::number(kyTestUndefinedSymbol))
    {
    }
};

#include "plugin_unresolved.moc"
