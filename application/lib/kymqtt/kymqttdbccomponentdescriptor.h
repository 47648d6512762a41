#ifndef KYMQTTDBCCOMPONENTDESCRIPTOR_H
#define KYMQTTDBCCOMPONENTDESCRIPTOR_H

#include "kymqtt_global.h"
#include "kysaedbccomponentdescriptor.h"

// The database kind "mqtt-dbc" (files "*.mqtt", "MQTT Signal Database"). One
// static instance registers it while the library is loaded, which puts the
// kind into the database menu's file filter.
class KYMQTT_EXPORT KyMQTTDBCComponentDescriptor : public KySAEDBCComponentDescriptor
{
    Q_OBJECT
public:
    KyMQTTDBCComponentDescriptor();

protected:
    KySAEDBCComponent* newComponent(KyProject* project) override;
};

#endif // KYMQTTDBCCOMPONENTDESCRIPTOR_H
