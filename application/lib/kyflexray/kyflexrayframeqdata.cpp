/*
 * Wraps a frame record for QML, holding a counted reference.
 */
#include "kyflexrayframeqdata.h"

KyFlexRayFrameQData::KyFlexRayFrameQData(KyFlexRayFrameData* record) : QObject(nullptr), m_record(record) {}

KyFlexRayFrameQData::~KyFlexRayFrameQData() = default;
