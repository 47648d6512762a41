// KySoundQData: the QML view of a sound block.
#include "kysoundqdata.h"

KySoundQData::KySoundQData(KySoundData* datum) : QObject(nullptr), m_datum(datum) {}

KySoundQData::~KySoundQData() = default;
