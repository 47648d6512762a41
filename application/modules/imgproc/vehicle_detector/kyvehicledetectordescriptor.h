#ifndef KYVEHICLEDETECTORDESCRIPTOR_H
#define KYVEHICLEDETECTORDESCRIPTOR_H

#include "kyimageprocessordescriptor.h"

#include <QtCore/QString>

// Root object of the vehicle detector plug-in: "vehicle-detector", "Vehicle
// detector". Copies the cascade resource into a temporary file
// ("XXXXXX_vehicle.xml" in the temporary folder) when built and removes it
// when destroyed: the classifier loads from a path. Both create operations
// return a new floating KyVehicleDetector on that file. GUI thread.
class KyVehicleDetectorDescriptor : public KyImageProcessorDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.image.processor.VehicleDetector" FILE "vehicledetector.json")
public:
    KyVehicleDetectorDescriptor();
    ~KyVehicleDetectorDescriptor() override;

    KyImageProcessor* createImageProcessor(KyProject* project) override;
    KyImageProcessor* createImageProcessor() override;

    // The temporary cascade file; empty when it could not be written.
    QString getCascadePath() const { return m_cascadePath; }

private:
    QString m_cascadePath;
};

#endif // KYVEHICLEDETECTORDESCRIPTOR_H
