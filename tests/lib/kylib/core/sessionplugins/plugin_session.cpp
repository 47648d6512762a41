// A session plug-in: its root descriptor registers one session action and
// one importer when the loader instantiates it.
#include "kyglobalimporter.h"
#include "kyglobalimporterfactory.h"
#include "kyplugindescriptor.h"
#include "kysessionaction.h"
#include "kysessionactionfactory.h"

#include <QtCore/QObject>
#include <QtCore/QVariant>

namespace {

class PluginAction : public KySessionAction
{
public:
    const QString getObjectText() override { return QStringLiteral("Plug-in session action"); }
    void run(QWidget*, KyProject*, KySession*, QString) override {}
};

class PluginImporter : public KyGlobalImporter
{
public:
    PluginImporter() : KyGlobalImporter(QStringLiteral("Plug"), nullptr, QStringLiteral("PlugImportDir"), QStringLiteral("plg")) {}
    const QString getObjectText() override { return QStringLiteral("Plug-in log"); }
    void importSession(KyProject*, const QString&, KySession*, KySource*) const override {}
};

} // namespace

class KyTestSessionPlugin : public KyPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.session.kytest")
public:
    KyTestSessionPlugin() : KyPluginDescriptor(QStringLiteral("kytest-session"), QStringLiteral("Test session plug-in"))
    {
        KySessionActionFactory::instance()->addSessionAction(KyReference<KySessionAction>(new PluginAction));
        KyGlobalImporterFactory::instance()->addImporter(KyReference<KyGlobalImporter>(new PluginImporter));
    }
};

#include "plugin_session.moc"
