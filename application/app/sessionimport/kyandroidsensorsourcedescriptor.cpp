// The phone sensor source's descriptor, registered when the program loads.
// GUI thread.
#include "kyandroidsensorsourcedescriptor.h"

#include "kyandroidsensordialog.h"
#include "kyandroidsensorsource.h"
#include "kydialogrunner.h"

#include <QtGui/QIcon>

static KyAndroidSensorSourceDescriptor androidSensorSourceDescriptor;

KyAndroidSensorSourceDescriptor::KyAndroidSensorSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("android-sensor-device"), QStringLiteral("Android sensor"))
{
}

QIcon KyAndroidSensorSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/android.png"));
}

KyDataSource* KyAndroidSensorSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyAndroidSensorDialog dialog(parent);
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;
    auto* source = new KyAndroidSensorSource(project, dialog.sensorType());
    source->setDeviceNumber(dialog.deviceNumber());
    return source;
}

KyDataSource* KyAndroidSensorSourceDescriptor::newInstance(KyProject* project)
{
    return new KyAndroidSensorSource(project, 0);
}

KyDataSource* KyAndroidSensorSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyAndroidSensorSource(project, 0);
    source->load(project, element);
    return source;
}
