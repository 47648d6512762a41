// The XCP characteristic view's descriptor. GUI thread.
#include "kyxcpcharacteristicviewdescriptor.h"

#include "kycommandmap.h"
#include "kyglobalsettings.h"
#include "kygraphaxisformatter.h"
#include "kyxcpcharacteristicsource.h"
#include "kyxcpcharacteristicviewcommands.h"
#include "kyxcpcharacteristicviewpresenter.h"

#include <QtGui/QIcon>
#include <QtQml/QQmlEngine>

KyXCPCharacteristicViewDescriptor::KyXCPCharacteristicViewDescriptor()
    : KySingleSourcePresenterDescriptor(QLatin1String(KyXCPCharacteristicViewPresenter::TypeName),
                                        QStringLiteral("XCP Characteristic viewer"))
{
}

KyXCPCharacteristicViewDescriptor::~KyXCPCharacteristicViewDescriptor() = default;

void KyXCPCharacteristicViewDescriptor::registerGlobalResources()
{
    // Without settings (a tool that made none) there is no command map.
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const KyReference<KyCommandMap> map = settings ? settings->getCommandMap() : KyReference<KyCommandMap>();
    if (map) {
        for (const KyXCPViewCommand& c : kyXcpViewCommands())
            map->addCommand(KyReference<KyCommand>(
                new KyCommand(QLatin1String(c.name), QLatin1String(c.label), QKeySequence(QLatin1String(c.key)))));
    }
    qmlRegisterType<KyGraphAxisFormatter>("com.drevant.Pelkora", 1, 0, "GraphAxisFormatter");
}

QIcon KyXCPCharacteristicViewDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

bool KyXCPCharacteristicViewDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    return qobject_cast<KyXCPCharacteristicSource*>(source) != nullptr;
}

KyPresenter* KyXCPCharacteristicViewDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyXCPCharacteristicViewPresenter(project, qobject_cast<KyXCPCharacteristicSource*>(source));
}
