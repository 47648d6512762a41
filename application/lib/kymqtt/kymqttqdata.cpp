// KyMQTTQData: the script and QML view of an MQTT message record (any thread).
#include "kymqttqdata.h"

KyMQTTQData::KyMQTTQData(KyMQTTData* record) : QObject(nullptr), m_record(record) {}

KyMQTTQData::~KyMQTTQData() = default;
