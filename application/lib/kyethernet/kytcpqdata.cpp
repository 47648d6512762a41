// KyTCPQData: the QML view of a TCP record (any thread).
#include "kytcpqdata.h"

KyTCPQData::KyTCPQData(KyTCPData* record) : QObject(nullptr), m_record(record) {}

KyTCPQData::~KyTCPQData() = default;
