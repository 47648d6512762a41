// KyEthernetQFrameData: the QML view of a frame.
#include "kyethernetqframedata.h"

KyEthernetQFrameData::KyEthernetQFrameData(KyEthernetFrameData* frame) : QObject(nullptr), m_frame(frame) {}

KyEthernetQFrameData::~KyEthernetQFrameData() = default;
