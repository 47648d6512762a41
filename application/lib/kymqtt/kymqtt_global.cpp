// The MQTT library's logging category.
#include "kymqtt_global.h"

Q_LOGGING_CATEGORY(kyMqtt, "pelkora.mqtt", QtWarningMsg)
