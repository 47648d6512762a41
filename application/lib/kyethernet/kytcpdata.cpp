// KyTCPData: the TCP stream record, its two log records and its trace
// texts. save/read run on the source's writer or reader thread, the texts on
// the thread that renders the record (the GUI thread).
#include "kytcpdata.h"

#include "kyframeformat.h"
#include "kysocketdataformat.h"
#include "kytimerbase.h"
#include "kytypeids.h"
#include "kytcpqdata.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtScript/QScriptValue>

namespace {

constexpr int TcpIndexRecordSize = 36;
// Text form of a payload: a line ends once its width exceeds this, and at
// most MaxTextLines lines are made.
constexpr int MaxTextLineWidth = 80;
constexpr int MaxTextLines = 10;

} // namespace

KyTCPData::KyTCPData(quint16 firstPort, quint16 secondPort, const QHostAddress& first, const QHostAddress& second,
                     uint flags, const QByteArray& payload, qint64 deviceTime, qint64 time)
    : KySAEData(time), m_firstPort(firstPort), m_secondPort(secondPort), m_firstAddress(first),
      m_secondAddress(second), m_flags(flags), m_payload(payload), m_deviceTime(deviceTime)
{
}

KyTCPData::KyTCPData(const KyTCPData& other)
    : KySAEData(other.m_timeStamp), m_firstPort(other.m_firstPort), m_secondPort(other.m_secondPort),
      m_firstAddress(other.m_firstAddress), m_secondAddress(other.m_secondAddress), m_flags(other.m_flags),
      m_payload(other.m_payload), m_deviceTime(other.m_deviceTime), m_flagsText(other.m_flagsText),
      m_timeText(other.m_timeText), m_applicationTimeText(other.m_applicationTimeText), m_idText(other.m_idText),
      m_lengthText(other.m_lengthText), m_lines(other.m_lines), m_longestLine(other.m_longestLine),
      m_firstPayloadLine(other.m_firstPayloadLine)
{
}

KyTCPData& KyTCPData::operator=(const KyTCPData& other)
{
    if (this == &other)
        return *this;
    m_timeStamp = other.m_timeStamp;
    m_firstPort = other.m_firstPort;
    m_secondPort = other.m_secondPort;
    m_firstAddress = other.m_firstAddress;
    m_secondAddress = other.m_secondAddress;
    m_flags = other.m_flags;
    m_payload = other.m_payload;
    m_deviceTime = other.m_deviceTime;
    m_flagsText = other.m_flagsText;
    m_timeText = other.m_timeText;
    m_applicationTimeText = other.m_applicationTimeText;
    m_idText = other.m_idText;
    m_lengthText = other.m_lengthText;
    m_lines = other.m_lines;
    m_longestLine = other.m_longestLine;
    m_firstPayloadLine = other.m_firstPayloadLine;
    return *this;
}

KyTCPData::~KyTCPData() = default;

void KyTCPData::save(QDataStream& index, QDataStream& data, qint64 start)
{
    QIODevice* device = data.device();
    const qint64 dataPosition = device ? device->pos() : 0;
    uchar record[TcpIndexRecordSize];
    const bool be = index.byteOrder() == QDataStream::BigEndian;
    uchar* p = record;
    KyFrameFormat::put<quint16>(p, m_firstPort, be);
    KyFrameFormat::put<quint16>(p, m_secondPort, be);
    KyFrameFormat::put<quint32>(p, m_flags, be);
    KyFrameFormat::put<qint64>(p, m_timeStamp - start, be);
    KyFrameFormat::put<qint64>(p, m_deviceTime, be);
    KyFrameFormat::put<qint32>(p, qint32(m_payload.size()), be);
    KyFrameFormat::put<qint64>(p, dataPosition, be);
    index.writeRawData(reinterpret_cast<const char*>(record), TcpIndexRecordSize);
    KySocketDataFormat::writeDataRecord(data, m_firstAddress, m_secondAddress, m_payload);
}

KyTCPData* KyTCPData::read(QDataStream& index, QDataStream& data)
{
    uchar record[TcpIndexRecordSize];
    if (!KyFrameFormat::readRecord(index, record, TcpIndexRecordSize))
        return nullptr;
    const bool be = index.byteOrder() == QDataStream::BigEndian;
    const uchar* p = record;
    const quint16 firstPort = KyFrameFormat::take<quint16>(p, be);
    const quint16 secondPort = KyFrameFormat::take<quint16>(p, be);
    const quint32 flags = KyFrameFormat::take<quint32>(p, be);
    const qint64 time = KyFrameFormat::take<qint64>(p, be);
    const qint64 deviceTime = KyFrameFormat::take<qint64>(p, be);
    const qint32 size = KyFrameFormat::take<qint32>(p, be);
    const qint64 dataPosition = KyFrameFormat::take<qint64>(p, be);

    QHostAddress first;
    QHostAddress second;
    QByteArray payload;
    if (!KySocketDataFormat::readDataRecord(data, dataPosition, size, "TCP-source: ", first, second, payload))
        return nullptr;
    return new KyTCPData(firstPort, secondPort, first, second, flags, payload, deviceTime, time);
}

quint64 KyTCPData::getTypeID() const
{
    return KyTypeId::TCPData;
}

QByteArray KyTCPData::toByteArray()
{
    return m_payload;
}

bool KyTCPData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::TCPData)
        return false;
    const auto* o = static_cast<const KyTCPData*>(other);
    return o->m_firstPort == m_firstPort && o->m_secondPort == m_secondPort && o->m_firstAddress == m_firstAddress
        && o->m_secondAddress == m_secondAddress && o->m_flags == m_flags && o->m_deviceTime == m_deviceTime
        && o->m_timeStamp == m_timeStamp && o->m_payload == m_payload;
}

QScriptValue KyTCPData::toScriptValue(QScriptEngine*)
{
    return QScriptValue();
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

void KyTCPData::setSAEData(const QByteArray& bytes)
{
    m_payload = bytes;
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

QString KyTCPData::getTimeFormat()
{
    return KyFrameFormat::cachedText(m_timeText, [this] { return KyTimerBase::formatTime(m_deviceTime); });
}

QString KyTCPData::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText,
                                     [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
}

QString KyTCPData::getIDFormat()
{
    return KyFrameFormat::cachedText(m_idText, [this] { return QString::asprintf("%8d", int(getId())); });
}

QString KyTCPData::getDLCFormat()
{
    return KyFrameFormat::cachedText(m_lengthText, [this] { return QString::asprintf("%4d", m_payload.size()); });
}

void KyTCPData::appendDataLine(const QString& line)
{
    KySocketDataFormat::appendLine(m_lines, m_longestLine, line);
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
        appendDataLine(QString::fromUtf8(m_payload));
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

QString KyTCPData::getDataFormat(int line)
{
    renderLines();
    return m_lines.value(line);
}

int KyTCPData::getNumberOfLinesToRender(int& firstPayloadLine)
{
    renderLines();
    firstPayloadLine = m_firstPayloadLine;
    return m_lines.size();
}

int KyTCPData::getDataFormatMaxLength()
{
    renderLines();
    return m_longestLine + 2;
}
