#ifndef KYPLATEDETECTORDESCRIPTOR_H
#define KYPLATEDETECTORDESCRIPTOR_H

#include "kyimageprocessordescriptor.h"

#include <QtCore/QTemporaryFile>

// Root object of the number-plate detector plug-in: "number-plate-detector",
// "Number plate detector". Copies the cascade resource
// ":/platedetector/plate-eu.xml" into a temporary file ("XXXXXX_plate.xml"
// in the temporary folder) that stays open for the descriptor's life and
// sets plateCascadeFilePath(); both create operations return a new
// KyPlateDetector on it. GUI thread.
class KyPlateDetectorDescriptor : public KyImageProcessorDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.image.processor.NumberPlateDetector" FILE "platedetector.json")
public:
    KyPlateDetectorDescriptor();

    KyImageProcessor* createImageProcessor(KyProject* project) override;
    KyImageProcessor* createImageProcessor() override;

private:
    QTemporaryFile m_cascadeFile;
};

#endif // KYPLATEDETECTORDESCRIPTOR_H
