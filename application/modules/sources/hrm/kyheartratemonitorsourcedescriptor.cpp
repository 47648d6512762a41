// The heart-rate monitor source plug-in's descriptor. GUI thread.
#include "kyheartratemonitorsourcedescriptor.h"

#include "kybluetoothdevicedialog.h"
#include "kydialogrunner.h"
#include "kyheartratemonitorsource.h"

#include <QtGui/QIcon>

KyHeartRateMonitorSourceDescriptor::KyHeartRateMonitorSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("heart-rate-monitor"), QStringLiteral("Heart rate monitor"))
{
}

QIcon KyHeartRateMonitorSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/hrm.png"));
}

KyDataSource* KyHeartRateMonitorSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    // The dialog discovers devices while it is open and stops when it goes.
    KyBluetoothDeviceDialog dialog(parent);
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;
    const KyBluetoothDeviceInfo device = dialog.getSelectedBTDeviceInfo();
    if (!device.isValid())
        return nullptr;
    return new KyHeartRateMonitorSource(project, device);
}

KyDataSource* KyHeartRateMonitorSourceDescriptor::newInstance(KyProject* project)
{
    return new KyHeartRateMonitorSource(project, KyBluetoothDeviceInfo());
}

KyDataSource* KyHeartRateMonitorSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyHeartRateMonitorSource(project, KyBluetoothDeviceInfo());
    source->load(project, element);
    return source;
}
