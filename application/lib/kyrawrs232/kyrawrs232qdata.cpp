// KyRawRS232QData: the script and QML view of a raw serial record (any thread).
#include "kyrawrs232qdata.h"

KyRawRS232QData::KyRawRS232QData(KyRawRS232Data* record) : QObject(nullptr), m_record(record) {}

KyRawRS232QData::~KyRawRS232QData() = default;
