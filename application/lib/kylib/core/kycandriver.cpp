#include "kycandriver.h"

KyCANDriver::KyCANDriver(const QString& name, const QString& description) : KyPluginDescriptor(name, description) {}

KyCANDriver::~KyCANDriver() = default;

void KyCANDriver::driverRef() {}

void KyCANDriver::driverUnref() {}
