#include "kydatarowrenderer.h"

KyDataRowRenderer::~KyDataRowRenderer() = default;
