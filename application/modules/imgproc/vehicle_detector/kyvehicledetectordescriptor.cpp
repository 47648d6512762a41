// The vehicle detector plug-in's descriptor and its temporary cascade file.
// GUI thread.
#include "kyvehicledetectordescriptor.h"

#include "kyvehicledetector.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

static void initVehicleDetectorResources()
{
    Q_INIT_RESOURCE(vehicledetector);
}

KyVehicleDetectorDescriptor::KyVehicleDetectorDescriptor()
    : KyImageProcessorDescriptor(QStringLiteral("vehicle-detector"), QStringLiteral("Vehicle detector"))
{
    QTemporaryFile file(QDir::tempPath() + QDir::separator() + QStringLiteral("XXXXXX_vehicle.xml"));
    file.setAutoRemove(false); // removed by the destructor
    initVehicleDetectorResources();
    QFile resource(QStringLiteral(":/vehicledetector/vehicle.xml"));
    if (!resource.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("ERROR: failed to open qrc:/vehicledetector/vehicle.xml");
        return;
    }
    if (!file.open()) {
        qCritical().noquote() << QStringLiteral("ERROR: failed to open ") + file.fileName();
        return;
    }
    if (file.write(resource.readAll()) < 0 || !file.flush()) {
        qCritical().noquote() << QStringLiteral("ERROR: failed to open ") + file.fileName();
        file.remove();
        return;
    }
    m_cascadePath = file.fileName();
}

KyVehicleDetectorDescriptor::~KyVehicleDetectorDescriptor()
{
    if (!m_cascadePath.isEmpty())
        QFile::remove(m_cascadePath);
}

KyImageProcessor* KyVehicleDetectorDescriptor::createImageProcessor(KyProject*)
{
    return new KyVehicleDetector(m_cascadePath);
}

KyImageProcessor* KyVehicleDetectorDescriptor::createImageProcessor()
{
    return new KyVehicleDetector(m_cascadePath);
}
