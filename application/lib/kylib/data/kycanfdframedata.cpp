#include "kycanfdframedata.h"

#include "kycanfdframeqdata.h"
#include "kycanframeformat_p.h"
#include "kysource.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstring>

using namespace KyCANFrameFormat;

namespace {
constexpr int kBytesPerLine = 16;
constexpr int kRecordSize = 105;
constexpr int kTailSize = 64 + 16; // payload and the two reserved words
} // namespace

KyCANFDFrameData::KyCANFDFrameData(ulong id, const uchar* data, uint length, uint flags,
                                   qint64 deviceTimeStampInUs, qint64 timeStampInUs)
    : KySAEData(timeStampInUs),
      m_id(quint32(id)),
      m_length(qMin(length, MaxLength)),
      m_flags(flags),
      m_deviceTimeStamp(deviceTimeStampInUs)
{
    std::memset(m_data, 0, sizeof(m_data));
    if (data)
        std::memcpy(m_data, data, m_length);
    m_statisticData = isStatistic(m_id, m_flags);
}

KyCANFDFrameData::~KyCANFDFrameData() = default;

KyCANFDFrameData* KyCANFDFrameData::read(QDataStream& stream)
{
    const RecordHead h = readHead(stream);
    if (h.length > MaxLength) {
        qWarning().noquote().nospace()
            << "KyCANFDFrameData::read" << ": Invalid size on canfd frame: " << h.length;
        return nullptr;
    }
    // Payload, then the two reserved words, which are ignored.
    uchar tail[kTailSize] = {};
    stream.readRawData(reinterpret_cast<char*>(tail), kTailSize);
    return new KyCANFDFrameData(h.id, tail, h.length, h.flags, h.deviceTime, h.time);
}

void KyCANFDFrameData::save(QDataStream& stream, qint64 recordStartTimeInUs)
{
    uchar buf[kRecordSize];
    writeHead(buf, {m_timeStamp - recordStartTimeInUs, m_deviceTimeStamp, m_flags, m_id, m_length},
              stream.byteOrder() == QDataStream::BigEndian);
    std::memcpy(buf + 25, m_data, MaxLength);
    std::memset(buf + 25 + MaxLength, 0, 16);
    stream.writeRawData(reinterpret_cast<const char*>(buf), kRecordSize);
}

quint64 KyCANFDFrameData::getTypeID() const
{
    return KyTypeId::CANFDFrame;
}

QByteArray KyCANFDFrameData::toByteArray()
{
    return QByteArray(reinterpret_cast<const char*>(m_data), int(m_length));
}

bool KyCANFDFrameData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::CANFDFrame)
        return false;
    auto* o = static_cast<KyCANFDFrameData*>(other);
    return o->m_timeStamp == m_timeStamp && o->m_deviceTimeStamp == m_deviceTimeStamp
        && o->m_id == m_id && o->m_flags == m_flags && o->m_length == m_length
        && std::memcmp(o->m_data, m_data, MaxLength) == 0;
}

QScriptValue KyCANFDFrameData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(5);
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    array.setProperty(1, QScriptValue(double(m_deviceTimeStamp)));
    array.setProperty(2, QScriptValue(uint(m_flags)));
    array.setProperty(3, QScriptValue(uint(m_id)));
    QScriptValue bytes = engine->newArray(MaxLength);
    for (quint32 i = 0; i < m_length; ++i)
        bytes.setProperty(i, QScriptValue(uint(m_data[i])));
    array.setProperty(4, bytes);
    return array;
}

QObject* KyCANFDFrameData::createQData()
{
    return new KyCANFDFrameQData(this);
}

QString KyCANFDFrameData::getFlagsFormat()
{
    if (m_flagsText.isEmpty())
        m_flagsText = flagsText(m_flags, true);
    return m_flagsText;
}

QString KyCANFDFrameData::getTimeFormat()
{
    if (m_timeText.isEmpty())
        m_timeText = KyTimerBase::formatTimeInMs(m_deviceTimeStamp);
    return m_timeText;
}

QString KyCANFDFrameData::getApplicationTimeFormat(KySource* source)
{
    if (m_applicationTimeText.isEmpty()) {
        const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
        m_applicationTimeText = KyTimerBase::formatTime(m_timeStamp - offset);
    }
    return m_applicationTimeText;
}

QString KyCANFDFrameData::getIDFormat()
{
    if (m_idText.isEmpty()) {
        m_idText = QString::asprintf("%08lx", ulong(m_id));
        if (m_flags & FlagExtended)
            m_idText += QLatin1Char('x');
    }
    return m_idText;
}

QString KyCANFDFrameData::getDLCFormat()
{
    if (m_dlcText.isEmpty())
        m_dlcText = QString::asprintf("%4d", int(m_length));
    return m_dlcText;
}

void KyCANFDFrameData::appendLine(const QString& line)
{
    m_dataLines.append(line);
    m_maxLineLength = qMax(m_maxLineLength, line.size());
}

void KyCANFDFrameData::buildDataLines()
{
    if (m_dataLinesBuilt)
        return;
    m_dataLinesBuilt = true;
    if (m_flags & FlagErrorFrame) {
        if (m_flags & FlagStatus) {
            appendLine(statusText(m_id, m_data));
            return;
        }
        appendLine(QStringLiteral("Error frame"));
    }
    const int n = int(m_length);
    for (int start = 0; start < n; start += kBytesPerLine)
        appendLine(hexBytes(m_data + start, qMin(kBytesPerLine, n - start)));
}

QString KyCANFDFrameData::getDataFormat(int line)
{
    buildDataLines();
    return m_dataLines.value(line);
}

int KyCANFDFrameData::getNumberOfLinesToRender(int& extra)
{
    buildDataLines();
    extra = 0;
    return m_dataLines.size();
}

int KyCANFDFrameData::getDataFormatMaxLength()
{
    buildDataLines();
    return m_maxLineLength;
}

KySAEData* KyCANFDFrameData::clone()
{
    return new KyCANFDFrameData(m_id, m_data, m_length, m_flags, m_deviceTimeStamp, m_timeStamp);
}

void KyCANFDFrameData::setSAEData(const QByteArray& bytes)
{
    const int n = qMin(bytes.size(), int(MaxLength));
    std::memcpy(m_data, bytes.constData(), size_t(n));
    std::memset(m_data + n, 0, MaxLength - size_t(n));
}
