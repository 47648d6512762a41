#include "kymqttdbccomponentdescriptor.h"

#include "kymqttdbccomponent.h"

KyMQTTDBCComponentDescriptor::KyMQTTDBCComponentDescriptor()
    : KySAEDBCComponentDescriptor(QStringLiteral("mqtt-dbc"), QStringLiteral("mqtt"),
                                  QStringLiteral("MQTT Signal Database"))
{
}

KySAEDBCComponent* KyMQTTDBCComponentDescriptor::newComponent(KyProject* project)
{
    return new KyMQTTDBCComponent(project);
}

// Registered with the factory while the library is loaded.
static KyMQTTDBCComponentDescriptor mqttDBCComponentDescriptor;
