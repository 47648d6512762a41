// KyNeuroskyCSVExporter: MindWave data rows decoded into CSV columns
// (export thread).
#include "kyneuroskycsvexporter.h"

#include "kydata.h"

#include <algorithm>

namespace {

// Data row codes of a MindWave payload.
constexpr uchar CodeQuality = 0x02;
constexpr uchar CodeAttention = 0x04;
constexpr uchar CodeMeditation = 0x05;
constexpr uchar CodeRawWave = 0x80;
constexpr uchar CodeBandPowers = 0x83;
// Rows start after the two sync bytes and the length.
constexpr int FirstCodePosition = 3;

} // namespace

KyNeuroskyCSVExporter::KyNeuroskyCSVExporter(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyNeuroskyCSVExporter::~KyNeuroskyCSVExporter() = default;

const QString KyNeuroskyCSVExporter::getObjectText()
{
    return QStringLiteral("Export to CSV (Neurosky only)");
}

QStringList KyNeuroskyCSVExporter::getHeaderList()
{
    return {QStringLiteral("timestamp(us)"), QStringLiteral("quality"),    QStringLiteral("attention"),
            QStringLiteral("menditation"),   QStringLiteral("delta"),      QStringLiteral("theta"),
            QStringLiteral("low alpha"),     QStringLiteral("high alpha"), QStringLiteral("low beta"),
            QStringLiteral("high beta"),     QStringLiteral("low gamma"),  QStringLiteral("mid gamma"),
            QStringLiteral("raw value")};
}

void KyNeuroskyCSVExporter::resetValues()
{
    m_quality = 0;
    m_attention = 0;
    m_meditation = 0;
    std::fill(std::begin(m_bands), std::end(m_bands), 0u);
    m_rawValue = 0.0;
}

bool KyNeuroskyCSVExporter::generateHeaderList(KyLogDataFile* log_data_file)
{
    // Rows of one export never carry values of an earlier one.
    resetValues();
    return KyGenericCSVExporter::generateHeaderList(log_data_file);
}

QStringList KyNeuroskyCSVExporter::getDataList(KyData* data)
{
    if (!data)
        return {};
    const QByteArray bytes = data->toByteArray();
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const int n = bytes.size();
    auto at = [&](int p) -> quint32 { return p < n ? b[p] : 0u; };
    // Band powers of this record's 0x83 rows so far.
    quint32 bands[BandCount] = {};

    int pos = FirstCodePosition;
    // The last byte is the checksum, never a code.
    while (pos < n - 1) {
        const uchar code = b[pos];
        if (code == CodeQuality || code == CodeAttention || code == CodeMeditation) {
            if (pos + 1 < n) {
                const quint8 value = b[pos + 1];
                if (code == CodeQuality)
                    m_quality = value;
                else if (code == CodeAttention)
                    m_attention = value;
                else
                    m_meditation = value;
            }
            pos += 2;
        } else if (code == CodeRawWave) {
            // Length byte, then the value high byte first.
            if (pos + 3 < n)
                m_rawValue = qint16(quint16((b[pos + 2] << 8) | b[pos + 3]));
            pos += 4;
        } else if (code == CodeBandPowers) {
            // Length byte, then eight 24-bit values high byte first.
            const bool inside = pos + 2 < n;
            if (inside) {
                for (int k = 0; k < BandCount; ++k) {
                    const int p = pos + 2 + 3 * k;
                    bands[k] = (at(p) << 16) | (at(p + 1) << 8) | at(p + 2);
                }
            }
            std::copy(std::begin(bands), std::end(bands), std::begin(m_bands));
            qCDebug(kyRawRS232) << "neurosky_data[i]" << at(pos + 2) << "egg[0]" << bands[0] << "Neurosky data:"
                                << bytes.toHex(' ');
            if (!inside)
                break;
            pos += 26;
        } else {
            ++pos;
        }
    }

    QStringList row;
    row.reserve(13);
    row << QString::number(data->getTimeStampInUs()) << QString::number(m_quality)
        << QString::number(m_attention) << QString::number(m_meditation);
    for (quint32 band : m_bands)
        row << QString::number(band);
    row << QString::number(m_rawValue, 'g', 6);
    return row;
}
