// Image-pre-processor descriptor base.
#include "kyimagepreprocessordescriptor.h"

KyImagePreProcessorDescriptor::KyImagePreProcessorDescriptor(const QString& id, const QString& displayName)
    : KyPluginDescriptor(id, displayName)
{
}

KyImagePreProcessorDescriptor::~KyImagePreProcessorDescriptor() = default;
