// The Ethernet source plug-in's descriptor. GUI thread.
#include "kyethernetsourcedescriptor.h"

#include "kyglobalimporterfactory.h"
#include "kynewethernetsourcedialog.h"
#include "kypcapethernetsource.h"
#include "kypcapimporter.h"
#include "kysourcepluginframe.h"

#include <QtGui/QIcon>

namespace {

const QString Unknown = QStringLiteral("<unknown>");

} // namespace

KyEthernetSourceDescriptor::KyEthernetSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("ethernet-device"), QStringLiteral("Ethernet device"))
{
    KyGlobalImporterFactory::instance()->addImporter(KyReference<KyGlobalImporter>(new KyPcapImporter));
}

QIcon KyEthernetSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/ethernet.png"));
}

KyDataSource* KyEthernetSourceDescriptor::create(KyProject*, QWidget* parent)
{
    QList<KyEthernetSource::NetworkDeviceInfo> devices;
    QString error;
    KyEthernetSource::enumerateEthernetDevices(devices, &error);
    KyNewEthernetSourceDialog dialog(devices, error, parent);
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;
    KyEthernetSource::NetworkDeviceInfo device;
    if (!dialog.selectedDevice(device))
        return nullptr;
    return new KyPCAPEthernetSource(device.deviceName, device.friendlyName, device.index);
}

KyDataSource* KyEthernetSourceDescriptor::newInstance(KyProject*)
{
    return new KyPCAPEthernetSource(Unknown, Unknown, -1);
}

KyDataSource* KyEthernetSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyPCAPEthernetSource(Unknown, Unknown, -1);
    source->load(project, element);
    return source;
}
