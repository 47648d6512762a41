// Image-processor descriptor base.
#include "kyimageprocessordescriptor.h"

KyImageProcessorDescriptor::KyImageProcessorDescriptor(const QString& id, const QString& displayName)
    : KyPluginDescriptor(id, displayName)
{
}

KyImageProcessorDescriptor::~KyImageProcessorDescriptor() = default;
