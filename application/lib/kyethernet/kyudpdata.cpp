// KyUDPData: the UDP datagram record, its two log records and its trace
// texts. save/read run on the source's writer or reader thread, the texts on
// the thread that renders the record (the GUI thread).
#include "kyudpdata.h"

#include "kyframeformat.h"
#include "kysocketdataformat.h"
#include "kytimerbase.h"
#include "kytypeids.h"
#include "kyudpqdata.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtScript/QScriptValue>

namespace {

constexpr int UdpIndexRecordSize = 40;

} // namespace

KyUDPData::KyUDPData(quint16 firstPort, quint16 secondPort, const QHostAddress& first, const QHostAddress& second,
                     uint flags, const QByteArray& payload, qint64 deviceTime, qint64 time)
    : KySAEData(time), m_firstPort(firstPort), m_secondPort(secondPort), m_firstAddress(first),
      m_secondAddress(second), m_flags(flags), m_payload(payload), m_deviceTime(deviceTime)
{
}

KyUDPData::KyUDPData(const KyUDPData& other)
    : KySAEData(other.m_timeStamp), m_firstPort(other.m_firstPort), m_secondPort(other.m_secondPort),
      m_firstAddress(other.m_firstAddress), m_secondAddress(other.m_secondAddress), m_flags(other.m_flags),
      m_payload(other.m_payload), m_deviceTime(other.m_deviceTime), m_flagsText(other.m_flagsText),
      m_timeText(other.m_timeText), m_applicationTimeText(other.m_applicationTimeText), m_idText(other.m_idText),
      m_lengthText(other.m_lengthText), m_lines(other.m_lines), m_longestLine(other.m_longestLine),
      m_firstPayloadLine(other.m_firstPayloadLine), m_rxStatCount(other.m_rxStatCount)
{
}

KyUDPData& KyUDPData::operator=(const KyUDPData& other)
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
    m_rxStatCount = other.m_rxStatCount;
    return *this;
}

KyUDPData::~KyUDPData() = default;

void KyUDPData::save(QDataStream& index, QDataStream& data, qint64 start)
{
    QIODevice* device = data.device();
    const qint64 dataPosition = device ? device->pos() : 0;
    uchar record[UdpIndexRecordSize];
    const bool be = index.byteOrder() == QDataStream::BigEndian;
    uchar* p = record;
    KyFrameFormat::put<quint16>(p, m_firstPort, be);
    KyFrameFormat::put<quint16>(p, m_secondPort, be);
    KyFrameFormat::put<quint32>(p, m_flags, be);
    KyFrameFormat::put<qint64>(p, m_timeStamp - start, be);
    KyFrameFormat::put<qint64>(p, m_deviceTime, be);
    KyFrameFormat::put<qint32>(p, qint32(m_payload.size()), be);
    KyFrameFormat::put<qint32>(p, 0, be);
    KyFrameFormat::put<qint64>(p, dataPosition, be);
    index.writeRawData(reinterpret_cast<const char*>(record), UdpIndexRecordSize);
    KySocketDataFormat::writeDataRecord(data, m_firstAddress, m_secondAddress, m_payload);
}

KyUDPData* KyUDPData::read(QDataStream& index, QDataStream& data)
{
    uchar record[UdpIndexRecordSize];
    if (!KyFrameFormat::readRecord(index, record, UdpIndexRecordSize))
        return nullptr;
    const bool be = index.byteOrder() == QDataStream::BigEndian;
    const uchar* p = record;
    const quint16 firstPort = KyFrameFormat::take<quint16>(p, be);
    const quint16 secondPort = KyFrameFormat::take<quint16>(p, be);
    const quint32 flags = KyFrameFormat::take<quint32>(p, be);
    const qint64 time = KyFrameFormat::take<qint64>(p, be);
    const qint64 deviceTime = KyFrameFormat::take<qint64>(p, be);
    const qint32 size = KyFrameFormat::take<qint32>(p, be);
    KyFrameFormat::take<qint32>(p, be);
    const qint64 dataPosition = KyFrameFormat::take<qint64>(p, be);

    QHostAddress first;
    QHostAddress second;
    QByteArray payload;
    if (!KySocketDataFormat::readDataRecord(data, dataPosition, size, "UDP-source: ", first, second, payload))
        return nullptr;
    return new KyUDPData(firstPort, secondPort, first, second, flags, payload, deviceTime, time);
}

quint64 KyUDPData::getTypeID() const
{
    return KyTypeId::UDPData;
}

QByteArray KyUDPData::toByteArray()
{
    return m_payload;
}

bool KyUDPData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::UDPData)
        return false;
    const auto* o = static_cast<const KyUDPData*>(other);
    return o->m_firstPort == m_firstPort && o->m_secondPort == m_secondPort && o->m_firstAddress == m_firstAddress
        && o->m_secondAddress == m_secondAddress && o->m_flags == m_flags && o->m_deviceTime == m_deviceTime
        && o->m_timeStamp == m_timeStamp && o->m_payload == m_payload;
}

QScriptValue KyUDPData::toScriptValue(QScriptEngine*)
{
    return QScriptValue();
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

void KyUDPData::setSAEData(const QByteArray& bytes)
{
    m_payload = bytes;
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

QString KyUDPData::getTimeFormat()
{
    return KyFrameFormat::cachedText(m_timeText, [this] { return KyTimerBase::formatTime(m_deviceTime); });
}

QString KyUDPData::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText,
                                     [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
}

QString KyUDPData::getIDFormat()
{
    return KyFrameFormat::cachedText(m_idText, [this] { return QString::asprintf("%8d", int(m_secondPort)); });
}

QString KyUDPData::getDLCFormat()
{
    return KyFrameFormat::cachedText(m_lengthText, [this] { return QString::asprintf("%4d", m_payload.size()); });
}

void KyUDPData::appendDataLine(const QString& line)
{
    KySocketDataFormat::appendLine(m_lines, m_longestLine, line);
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
        appendDataLine(QString::fromUtf8(m_payload));
        m_firstPayloadLine = -1;
    } else {
        m_firstPayloadLine = 1;
        KySocketDataFormat::appendHexDump(m_lines, m_longestLine, m_payload);
    }
}

QString KyUDPData::getDataFormat(int line)
{
    renderLines();
    return m_lines.value(line);
}

int KyUDPData::getNumberOfLinesToRender(int& firstPayloadLine)
{
    renderLines();
    firstPayloadLine = m_firstPayloadLine;
    return m_lines.size();
}

int KyUDPData::getDataFormatMaxLength()
{
    renderLines();
    return m_longestLine + 2;
}
