#include "kylinframeqdata.h"

KyLINFrameQData::KyLINFrameQData(KyLINFrameData* record) : QObject(nullptr), m_record(record) {}

KyLINFrameQData::~KyLINFrameQData() = default;
