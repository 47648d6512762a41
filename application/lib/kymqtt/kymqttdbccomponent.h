#ifndef KYMQTTDBCCOMPONENT_H
#define KYMQTTDBCCOMPONENT_H

#include "kymqtt_global.h"
#include "kysaedbccomponent.h"

// The component of an MQTT signal database file (kind "mqtt-dbc"): one
// message per topic, one signal per signal line, decoded through
// KyMQTTIdTranslator. Loading and saving are the base's. GUI thread.
class KYMQTT_EXPORT KyMQTTDBCComponent : public KySAEDBCComponent
{
    Q_OBJECT
public:
    explicit KyMQTTDBCComponent(KyProject* project);

    // A KyMQTTDBCParser filling dbc.
    KyReference<KyDBCParser> createParser(KyCANDBC* dbc) override;

protected:
    ~KyMQTTDBCComponent() override;
};

#endif // KYMQTTDBCCOMPONENT_H
