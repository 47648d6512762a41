// KyHRMQData: the QML view of a heart-rate sample.
#include "kyhrmqdata.h"

KyHRMQData::KyHRMQData(KyHRMData* datum) : QObject(nullptr), m_datum(datum) {}

KyHRMQData::~KyHRMQData() = default;
