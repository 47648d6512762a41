#include "kydbcidtranslator.h"

#include "kydbcsignal.h"

KyDBCIdTranslator::~KyDBCIdTranslator() = default;

void KyDBCIdTranslator::reset()
{
}

bool KyDBCIdTranslator::extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                                        quint64& raw) const
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), length);
    raw = calculateRawValue(bytes, const_cast<KyDBCSignal*>(signal));
    return true;
}

void KyDBCIdTranslator::extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList,
                                         int count, quint64* raws, bool* present) const
{
    for (int i = 0; i < count; ++i)
        present[i] = extractRawValue(data, length, signalList[i].data(), raws[i]);
}
