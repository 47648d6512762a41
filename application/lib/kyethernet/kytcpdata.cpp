// KyTCPData: the TCP stream record's type, its log layout and its own trace
// texts (flags, event, header and text lines). save/read run on the source's
// writer or reader thread, the texts on the thread that renders the record.
#include "kytcpdata.h"

#include "kyframeformat.h"
#include "kysocketdataformat.h"
#include "kytcpqdata.h"
#include "kytypeids.h"

namespace {

// Text form of a payload: a line ends once its width exceeds this, and at
// most MaxTextLines lines are made.
constexpr int MaxTextLineWidth = 80;
constexpr int MaxTextLines = 10;

} // namespace

KyTCPData::KyTCPData(quint16 firstPort, quint16 secondPort, const QHostAddress& first, const QHostAddress& second,
                     uint flags, const QByteArray& payload, qint64 deviceTime, qint64 time)
    : KySocketData(firstPort, secondPort, first, second, flags, payload, deviceTime, time)
{
}

KyTCPData::KyTCPData(const KyTCPData& other) = default;

KyTCPData& KyTCPData::operator=(const KyTCPData& other) = default;

KyTCPData::~KyTCPData() = default;

void KyTCPData::save(QDataStream& index, QDataStream& data, qint64 start)
{
    writeRecords(index, data, start, false);
}

KyTCPData* KyTCPData::read(QDataStream& index, QDataStream& data)
{
    Fields f;
    if (!readRecords(index, data, false, "TCP-source: ", f))
        return nullptr;
    return new KyTCPData(f.firstPort, f.secondPort, f.first, f.second, f.flags, f.payload, f.deviceTime, f.time);
}

quint64 KyTCPData::getTypeID() const
{
    return KyTypeId::TCPData;
}

QObject* KyTCPData::createQData()
{
    return new KyTCPQData(this);
}

quint32 KyTCPData::getId() const
{
    return m_firstPort;
}

KySAEData* KyTCPData::clone()
{
    return new KyTCPData(m_firstPort, m_secondPort, m_firstAddress, m_secondAddress, m_flags, m_payload,
                         m_deviceTime, m_timeStamp);
}

// --- Trace texts ------------------------------------------------------------

QString KyTCPData::getFlagsFormat()
{
    return KyFrameFormat::cachedText(m_flagsText, [this] {
        QString text = QStringLiteral("   ----");
        if (m_flags & Transmitted)
            text.replace(0, 2, QStringLiteral("Tx"));
        if (m_flags & Overrun)
            text[2] = QLatin1Char('*');
        if (m_flags & Connection)
            text[3] = QLatin1Char('C');
        else if (m_flags & Disconnection)
            text[3] = QLatin1Char('D');
        if (m_flags & Message)
            text[4] = QLatin1Char('E');
        else if (m_flags & StreamEnd)
            text[4] = QLatin1Char('T');
        else if (m_flags & Retransmission)
            text[4] = QLatin1Char('R');
        return text;
    });
}

void KyTCPData::renderLines()
{
    if (!m_lines.isEmpty())
        return;
    if (m_flags & (Connection | Disconnection)) {
        QString event;
        if (m_flags & Connection) {
            event = QStringLiteral("Connection");
            if (m_flags & ConnectionRequest)
                event += QStringLiteral(" request");
            else if (m_flags & ConnectionEstablished)
                event += QStringLiteral(" established");
        } else if (m_flags & (uint(RST) << 8)) {
            event = QStringLiteral("Connection reset by peer");
        } else {
            event = QStringLiteral("Disconnect");
            if (m_flags & DisconnectionRequest)
                event += QStringLiteral(" request");
            else if (m_flags & DisconnectionResponse)
                event += QStringLiteral(" response");
        }
        if (m_flags & Retransmission)
            event += QStringLiteral(" (Retransmit)");
        appendDataLine(event);
    }

    QString header;
    const uint tcpFlags = (m_flags & TCPFlagsMask) >> 8;
    if (tcpFlags) {
        static const char letters[] = "FSRP.UEW"; // FIN SYN RST PSH ACK URG ECE CWR, bit 0 first
        header += QLatin1Char('[');
        for (int bit = 0; bit < 8; ++bit)
            if (tcpFlags & (1u << bit))
                header += QLatin1Char(letters[bit]);
        header += QStringLiteral("] ");
    }
    header += QStringLiteral("TCP ");
    const bool received = m_flags & Received;
    const QHostAddress& from = received ? m_firstAddress : m_secondAddress;
    const QHostAddress& to = received ? m_secondAddress : m_firstAddress;
    const quint16 fromPort = received ? m_firstPort : m_secondPort;
    const quint16 toPort = received ? m_secondPort : m_firstPort;
    header += received ? QStringLiteral("Rx ") : QStringLiteral("Tx ");
    if (!from.isNull())
        header += from.toString() + QLatin1Char(':') + QString::number(fromPort);
    if (!to.isNull())
        header += QStringLiteral(" -> ") + to.toString() + QLatin1Char(':') + QString::number(toPort);
    appendDataLine(header);

    if (m_flags & Message) {
        appendDataLine(QString::fromUtf8(m_payload.constData(), m_payload.size())); // past a NUL too
        m_firstPayloadLine = -1;
    } else if (m_flags & TextLines) {
        appendTextLines();
        m_firstPayloadLine = -1;
    } else {
        m_firstPayloadLine = m_lines.size();
        KySocketDataFormat::appendHexDump(m_lines, m_longestLine, m_payload);
    }
}

// Control bytes are shown by name: a carriage return or a NUL ends the line,
// a line feed starts the next one's text.
void KyTCPData::appendTextLines()
{
    QString line;
    int width = 0;
    int made = 0;
    const int size = m_payload.size();
    for (int i = 0; i < size; ++i) {
        const uchar b = uchar(m_payload.at(i));
        bool endLine = false;
        if (b == '\r') {
            line += QStringLiteral("<CR>");
            width += 4;
            endLine = true;
        } else if (b == '\n') {
            line += QStringLiteral("<LF>");
            width += 4;
        } else if (b == 0) {
            line += QStringLiteral("<NUL>");
            width += 5;
            endLine = true;
        } else if (QChar::fromLatin1(char(b)).isPrint()) {
            line += QChar::fromLatin1(char(b));
            width += 1;
        } else {
            line += QLatin1Char('<') + QString::number(b, 16).toUpper() + QStringLiteral("h>");
            width += 5;
        }
        if (endLine || width > MaxTextLineWidth) {
            appendDataLine(line);
            line.clear();
            width = 0;
            if (++made == MaxTextLines) {
                if (i + 1 < size)
                    appendDataLine(QStringLiteral("..."));
                return;
            }
        }
    }
    if (!line.isEmpty())
        appendDataLine(line);
}
