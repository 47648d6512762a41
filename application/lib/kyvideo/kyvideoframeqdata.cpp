// The QML view of a video frame.
#include "kyvideoframeqdata.h"

KyVideoFrameQData::KyVideoFrameQData(KyVideoFrameData* frame) : QObject(nullptr), m_frame(frame) {}

KyVideoFrameQData::~KyVideoFrameQData() = default;
