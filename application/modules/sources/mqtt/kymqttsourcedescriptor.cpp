// The MQTT source plug-in's descriptor. GUI thread.
#include "kymqttsourcedescriptor.h"

#include "kydialogrunner.h"
#include "kymqttsource.h"
#include "kynewmqttsourcedialog.h"

#include <QtGui/QIcon>

KyMQTTSourceDescriptor::KyMQTTSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("mqtt-broker-source"), QStringLiteral("MQTT broker"))
{
}

QIcon KyMQTTSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/rs232.png"));
}

KyDataSource* KyMQTTSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyNewMQTTSourceDialog dialog(parent);
    // Modal through the dialog's own event loop.
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;
    auto* source = new KyMQTTSource(project, dialog.getBrokerURL());
    source->setTopics(dialog.getTopics());
    return source;
}

KyDataSource* KyMQTTSourceDescriptor::newInstance(KyProject* project)
{
    return new KyMQTTSource(project, QStringLiteral("tcp://localhost:1883"));
}

KyDataSource* KyMQTTSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyMQTTSource(project, QString());
    source->load(project, element);
    return source;
}
