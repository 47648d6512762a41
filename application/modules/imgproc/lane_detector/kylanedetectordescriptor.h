#ifndef KYLANEDETECTORDESCRIPTOR_H
#define KYLANEDETECTORDESCRIPTOR_H

#include "kyimageprocessordescriptor.h"

// Root object of the lane detector plug-in: "lane-detector", "Lane
// detector"; both create operations return a new floating KyLaneDetector.
// GUI thread.
class KyLaneDetectorDescriptor : public KyImageProcessorDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.image.processor.LaneDetector" FILE "lanedetector.json")
public:
    KyLaneDetectorDescriptor();

    KyImageProcessor* createImageProcessor(KyProject* project) override;
    KyImageProcessor* createImageProcessor() override;
};

#endif // KYLANEDETECTORDESCRIPTOR_H
