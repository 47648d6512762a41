// The lane detector plug-in's descriptor. GUI thread.
#include "kylanedetectordescriptor.h"

#include "kylanedetector.h"

KyLaneDetectorDescriptor::KyLaneDetectorDescriptor()
    : KyImageProcessorDescriptor(QStringLiteral("lane-detector"), QStringLiteral("Lane detector"))
{
}

KyImageProcessor* KyLaneDetectorDescriptor::createImageProcessor(KyProject*)
{
    return new KyLaneDetector;
}

KyImageProcessor* KyLaneDetectorDescriptor::createImageProcessor()
{
    return new KyLaneDetector;
}
