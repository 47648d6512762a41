// KyMccdaqQData: the QML view of a DAQ sample.
#include "kymccdaqqdata.h"

KyMccdaqQData::KyMccdaqQData(KyMccdaqData* datum) : QObject(nullptr), m_datum(datum) {}

KyMccdaqQData::~KyMccdaqQData() = default;
