#include "kymqttdbccomponent.h"

#include "kymqttdbcparser.h"

KyMQTTDBCComponent::KyMQTTDBCComponent(KyProject* project)
    : KySAEDBCComponent(project, QStringLiteral("mqtt-dbc"))
{
}

KyMQTTDBCComponent::~KyMQTTDBCComponent() = default;

KyReference<KyDBCParser> KyMQTTDBCComponent::createParser(KyCANDBC* dbc)
{
    return KyReference<KyDBCParser>(new KyMQTTDBCParser(this, dbc));
}
