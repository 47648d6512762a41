#ifndef KYCANBITRATETABLE_P_H
#define KYCANBITRATETABLE_P_H

#include <QtCore/QDebug>
#include <QtCore/QStringList>

// A bit-rate table of a source's property page: index, bit/s and the kbit/s
// text shown.
struct KyCANBitRateEntry
{
    int bitRate;
    const char* text;
};

// bit/s at index, -1 outside the table.
template <int N>
int kyCANBitRateAt(const KyCANBitRateEntry (&table)[N], int index)
{
    return index >= 0 && index < N ? table[index].bitRate : -1;
}

// The index of bitRate; fallback (with a warning) when it is not listed.
template <int N>
int kyCANBitRateIndex(const KyCANBitRateEntry (&table)[N], int bitRate, int fallback)
{
    for (int i = 0; i < N; ++i) {
        if (table[i].bitRate == bitRate)
            return i;
    }
    qWarning() << "Unexpected bit-rate ID: " << bitRate;
    return fallback;
}

template <int N>
QStringList kyCANBitRateTexts(const KyCANBitRateEntry (&table)[N])
{
    QStringList texts;
    for (const KyCANBitRateEntry& e : table)
        texts << QLatin1String(e.text);
    return texts;
}

#endif // KYCANBITRATETABLE_P_H
