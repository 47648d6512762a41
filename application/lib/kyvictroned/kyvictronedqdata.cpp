// KyVictronEdQData: the QML view of a VE.Direct record.
#include "kyvictronedqdata.h"

KyVictronEdQData::KyVictronEdQData(KyVictronEdData* datum) : QObject(nullptr), m_datum(datum) {}

KyVictronEdQData::~KyVictronEdQData() = default;
