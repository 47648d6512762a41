// Registers the lidar canvas as a QML type when the application starts.
#include "kylidarcanvas.h"

#include <QtCore/QCoreApplication>
#include <QtQml/qqml.h>

namespace {

void registerLidarTypes()
{
    qmlRegisterType<KyLiDARCanvas>("com.drevant.lidar", 1, 0, "LiDARCanvas");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerLidarTypes)
