// Image pre-processor base.
#include "kyimagepreprocessor.h"

#include "kyvideoframedata.h"

KyImagePreProcessor::KyImagePreProcessor() = default;

KyImagePreProcessor::~KyImagePreProcessor() = default;
