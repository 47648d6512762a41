// KyAndroidSensorQData: the QML view of a phone sensor reading.
#include "kyandroidsensorqdata.h"

KyAndroidSensorQData::KyAndroidSensorQData(KyAndroidSensorData* datum) : QObject(nullptr), m_datum(datum) {}

KyAndroidSensorQData::~KyAndroidSensorQData() = default;
