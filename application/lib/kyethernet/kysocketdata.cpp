// KySocketData: the fields, log records and trace texts the socket records
// share. save/read run on the source's writer or reader thread, the texts on
// the thread that renders the record (the GUI thread).
#include "kysocketdata.h"

#include "kyframeformat.h"
#include "kysocketdataformat.h"
#include "kytimerbase.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtScript/QScriptValue>

namespace {

// Index record sizes in bytes, without and with the reserved word.
constexpr int ShortIndexRecordSize = 36;
constexpr int LongIndexRecordSize = 40;

} // namespace

KySocketData::KySocketData(quint16 firstPort, quint16 secondPort, const QHostAddress& first,
                           const QHostAddress& second, uint flags, const QByteArray& payload, qint64 deviceTime,
                           qint64 time)
    : KySAEData(time), m_firstPort(firstPort), m_secondPort(secondPort), m_firstAddress(first),
      m_secondAddress(second), m_flags(flags), m_payload(payload), m_deviceTime(deviceTime)
{
}

KySocketData::KySocketData(const KySocketData& other)
    : KySAEData(other.m_timeStamp), m_firstPort(other.m_firstPort), m_secondPort(other.m_secondPort),
      m_firstAddress(other.m_firstAddress), m_secondAddress(other.m_secondAddress), m_flags(other.m_flags),
      m_payload(other.m_payload), m_deviceTime(other.m_deviceTime), m_flagsText(other.m_flagsText),
      m_timeText(other.m_timeText), m_applicationTimeText(other.m_applicationTimeText), m_idText(other.m_idText),
      m_lengthText(other.m_lengthText), m_lines(other.m_lines), m_longestLine(other.m_longestLine),
      m_firstPayloadLine(other.m_firstPayloadLine)
{
}

KySocketData& KySocketData::operator=(const KySocketData& other)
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

KySocketData::~KySocketData() = default;

void KySocketData::writeRecords(QDataStream& index, QDataStream& data, qint64 start, bool reservedWord) const
{
    QIODevice* device = data.device();
    const qint64 dataPosition = device ? device->pos() : 0;
    uchar record[LongIndexRecordSize];
    const bool be = index.byteOrder() == QDataStream::BigEndian;
    uchar* p = record;
    KyFrameFormat::put<quint16>(p, m_firstPort, be);
    KyFrameFormat::put<quint16>(p, m_secondPort, be);
    KyFrameFormat::put<quint32>(p, m_flags, be);
    KyFrameFormat::put<qint64>(p, m_timeStamp - start, be);
    KyFrameFormat::put<qint64>(p, m_deviceTime, be);
    KyFrameFormat::put<qint32>(p, qint32(m_payload.size()), be);
    if (reservedWord)
        KyFrameFormat::put<qint32>(p, 0, be);
    KyFrameFormat::put<qint64>(p, dataPosition, be);
    index.writeRawData(reinterpret_cast<const char*>(record), reservedWord ? LongIndexRecordSize
                                                                           : ShortIndexRecordSize);
    KySocketDataFormat::writeDataRecord(data, m_firstAddress, m_secondAddress, m_payload);
}

bool KySocketData::readRecords(QDataStream& index, QDataStream& data, bool reservedWord, const char* prefix,
                               Fields& fields)
{
    uchar record[LongIndexRecordSize];
    if (!KyFrameFormat::readRecord(index, record, reservedWord ? LongIndexRecordSize : ShortIndexRecordSize))
        return false;
    const bool be = index.byteOrder() == QDataStream::BigEndian;
    const uchar* p = record;
    fields.firstPort = KyFrameFormat::take<quint16>(p, be);
    fields.secondPort = KyFrameFormat::take<quint16>(p, be);
    fields.flags = KyFrameFormat::take<quint32>(p, be);
    fields.time = KyFrameFormat::take<qint64>(p, be);
    fields.deviceTime = KyFrameFormat::take<qint64>(p, be);
    const qint32 size = KyFrameFormat::take<qint32>(p, be);
    if (reservedWord)
        KyFrameFormat::take<qint32>(p, be);
    const qint64 dataPosition = KyFrameFormat::take<qint64>(p, be);
    return KySocketDataFormat::readDataRecord(data, dataPosition, size, prefix, fields.first, fields.second,
                                              fields.payload);
}

QByteArray KySocketData::toByteArray()
{
    return m_payload;
}

bool KySocketData::equals(KyData* other)
{
    if (!other || other->getTypeID() != getTypeID())
        return false;
    const auto* o = static_cast<const KySocketData*>(other);
    return o->m_firstPort == m_firstPort && o->m_secondPort == m_secondPort && o->m_firstAddress == m_firstAddress
        && o->m_secondAddress == m_secondAddress && o->m_flags == m_flags && o->m_deviceTime == m_deviceTime
        && o->m_timeStamp == m_timeStamp && o->m_payload == m_payload;
}

QScriptValue KySocketData::toScriptValue(QScriptEngine*)
{
    return QScriptValue();
}

void KySocketData::setSAEData(const QByteArray& bytes)
{
    m_payload = bytes;
}

// --- Trace texts ------------------------------------------------------------

QString KySocketData::getTimeFormat()
{
    return KyFrameFormat::cachedText(m_timeText, [this] { return KyTimerBase::formatTime(m_deviceTime); });
}

QString KySocketData::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText,
                                     [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
}

QString KySocketData::getIDFormat()
{
    return KyFrameFormat::cachedText(m_idText, [this] { return QString::asprintf("%8d", int(getId())); });
}

QString KySocketData::getDLCFormat()
{
    return KyFrameFormat::cachedText(m_lengthText, [this] { return QString::asprintf("%4d", m_payload.size()); });
}

void KySocketData::appendDataLine(const QString& line)
{
    KySocketDataFormat::appendLine(m_lines, m_longestLine, line);
}

QString KySocketData::getDataFormat(int line)
{
    renderLines();
    return m_lines.value(line);
}

int KySocketData::getNumberOfLinesToRender(int& firstPayloadLine)
{
    renderLines();
    firstPayloadLine = m_firstPayloadLine;
    return m_lines.size();
}

int KySocketData::getDataFormatMaxLength()
{
    renderLines();
    return m_longestLine + 2;
}
