// KyUDPData: the UDP datagram record's type, its log layout and its own
// trace texts (flags and lines). save/read run on the source's writer or
// reader thread, the texts on the thread that renders the record.
#include "kyudpdata.h"

#include "kyframeformat.h"
#include "kysocketdataformat.h"
#include "kytypeids.h"
#include "kyudpqdata.h"

KyUDPData::KyUDPData(quint16 firstPort, quint16 secondPort, const QHostAddress& first, const QHostAddress& second,
                     uint flags, const QByteArray& payload, qint64 deviceTime, qint64 time)
    : KySocketData(firstPort, secondPort, first, second, flags, payload, deviceTime, time)
{
}

KyUDPData::KyUDPData(const KyUDPData& other) = default;

KyUDPData& KyUDPData::operator=(const KyUDPData& other) = default;

KyUDPData::~KyUDPData() = default;

void KyUDPData::save(QDataStream& index, QDataStream& data, qint64 start)
{
    writeRecords(index, data, start, true);
}

KyUDPData* KyUDPData::read(QDataStream& index, QDataStream& data)
{
    Fields f;
    if (!readRecords(index, data, true, "UDP-source: ", f))
        return nullptr;
    return new KyUDPData(f.firstPort, f.secondPort, f.first, f.second, f.flags, f.payload, f.deviceTime, f.time);
}

quint64 KyUDPData::getTypeID() const
{
    return KyTypeId::UDPData;
}

QObject* KyUDPData::createQData()
{
    return new KyUDPQData(this);
}

quint32 KyUDPData::getId() const
{
    return m_secondPort;
}

KySAEData* KyUDPData::clone()
{
    return new KyUDPData(m_firstPort, m_secondPort, m_firstAddress, m_secondAddress, m_flags, m_payload,
                         m_deviceTime, m_timeStamp);
}

// --- Trace texts ------------------------------------------------------------

QString KyUDPData::getFlagsFormat()
{
    return KyFrameFormat::cachedText(m_flagsText, [this] {
        QString text = QStringLiteral("   ----");
        if (m_flags & Transmitted)
            text.replace(0, 2, QStringLiteral("Tx"));
        if (m_flags & Overrun)
            text[2] = QLatin1Char('*');
        if (m_flags & Message)
            text[4] = QLatin1Char('E');
        return text;
    });
}

void KyUDPData::renderLines()
{
    if (!m_lines.isEmpty())
        return;
    const QString first = m_firstAddress.toString() + QLatin1Char(':') + QString::number(m_firstPort);
    const QString second = m_secondAddress.toString() + QLatin1Char(':') + QString::number(m_secondPort);
    if (m_flags & Received)
        appendDataLine(QStringLiteral("UDP Rx ") + first + QStringLiteral(" -> ") + second);
    else
        appendDataLine(QStringLiteral("UDP Tx ") + second + QStringLiteral(" -> ") + first);
    if (m_flags & Message) {
        appendDataLine(QString::fromUtf8(m_payload.constData(), m_payload.size())); // past a NUL too
        m_firstPayloadLine = -1;
    } else {
        m_firstPayloadLine = 1;
        KySocketDataFormat::appendHexDump(m_lines, m_longestLine, m_payload);
    }
}
