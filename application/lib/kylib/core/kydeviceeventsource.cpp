#include "kydeviceeventsource.h"

KyDeviceEventSource::KyDeviceEventSource(QObject* parent) : QObject(parent) {}

KyDeviceEventSource::~KyDeviceEventSource() = default;
