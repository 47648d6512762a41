// The GPS source plug-in's descriptor. GUI thread.
#include "kygpssourcedescriptor.h"

#include "kydialogrunner.h"
#include "kygpssource.h"
#include "kynewgpssourcedialog.h"
#include "kyproject.h"
#include "kyqmlnmeadatalistener.h"

#include <QtGui/QIcon>
#include <QtQml/QQmlEngine>

KyGPSSourceDescriptor::KyGPSSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("gps-device"), QStringLiteral("GPS device"))
{
}

void KyGPSSourceDescriptor::registerGlobalResources()
{
    qmlRegisterType<KyQMLNMEADataListener>("com.drevant.Pelkora", 1, 0, "NMEADataListener");
}

QIcon KyGPSSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/gps.png"));
}

KyDataSource* KyGPSSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyNewGPSSourceDialog dialog(project, parent);
    // Modal through the dialog's own event loop.
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;

    auto* source = new KyGPSSource(project, dialog.getConnectionURL(), dialog.getConnectionDescription());
    source->setBaudRateIndex(dialog.getBaudRateIndex());
    source->setDataBitsIndex(dialog.getDataBitsIndex());
    // By name: the source's list orders Mark and Space the other way round.
    source->setParityIndex(source->getParityList().indexOf(dialog.getParityName()));
    source->setStopBitsIndex(dialog.getStopBitsIndex());
    source->setProprietaryCommandSet(dialog.getProprietaryCommandSet());
    source->setUpdateRateInMs(dialog.getUpdateRateInMs());
    const KyReference<KyDataSource> network = dialog.getNetworkSource();
    if (network)
        source->setNetworkSource(network.data());
    return source;
}

KyDataSource* KyGPSSourceDescriptor::newInstance(KyProject* project)
{
    auto* source = new KyGPSSource(project, QStringLiteral("RS232-1"), QStringLiteral("Import device"));
    source->setDevice(0);
    return source;
}

KyDataSource* KyGPSSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyGPSSource(project, QString(), QString());
    source->load(project, element);
    return source;
}
