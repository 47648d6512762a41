// KyGPSGData: the QML view of a fix.
#include "kygpsgdata.h"

KyGPSGData::KyGPSGData(KyGPSData* fix) : QObject(nullptr), m_fix(fix) {}

KyGPSGData::~KyGPSGData() = default;
