// KyMQTTData: the MQTT message record, its topic id, its two log records and
// its trace texts. save/read run on the source's writer or reader thread, the
// texts on the thread that renders the record.
#include "kymqttdata.h"

#include "kyframeformat.h"
#include "kyhexdump.h"
#include "kymqttqdata.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QChar>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCore/QtEndian>
#include <QtScript/QScriptValue>

namespace {

constexpr int MainRecordSize = 38;
constexpr quint32 TopicIdMask = 0x0FFFFFFF;

// What a file device holds from its position on, for a length check. The
// size is asked again (an fstat each time, the main cost of reading a log)
// only when length exceeds the room of the size known from the last call on
// this thread for this device: a log only grows while it is read, so a
// length within the old room lies within the file. A guarded pointer: a new
// device at a freed one's address is not taken for it.
qint64 sideRoom(QIODevice* device, qint64 length)
{
    thread_local QPointer<QIODevice> knownDevice;
    thread_local qint64 knownSize = 0;
    const qint64 pos = device->pos();
    if (knownDevice.data() != device || length > knownSize - pos) {
        knownDevice = device;
        knownSize = device->size();
    }
    return knownSize - pos;
}

} // namespace

KyMQTTData::KyMQTTData(quint32 messageId, const Message& message, qint64 timeStampInUs)
    : KySAEData(timeStampInUs), m_id(messageId), m_message(message)
{
}

KyMQTTData::~KyMQTTData() = default;

quint32 KyMQTTData::topicToId(QCryptographicHash& sha256, const QByteArray& topicUtf8)
{
    sha256.reset();
    sha256.addData(topicUtf8);
    const QByteArray digest = sha256.result();
    return qFromLittleEndian<quint32>(digest.constData()) & TopicIdMask;
}

quint32 KyMQTTData::topicToId(const QByteArray& topicUtf8)
{
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    return topicToId(sha256, topicUtf8);
}

quint32 KyMQTTData::topicToId(const QString& topic)
{
    return topicToId(topic.toUtf8());
}

// --- Log records -------------------------------------------------------------

void KyMQTTData::save(QDataStream& main, QDataStream& side, qint64 baseTime) const
{
    QIODevice* device = side.device();
    const qint64 sidePosition = device ? device->pos() : 0;
    const qint32 length = qint32(m_message.payload.size());

    uchar record[MainRecordSize];
    const bool be = main.byteOrder() == QDataStream::BigEndian;
    uchar* p = record;
    KyFrameFormat::put<qint64>(p, m_timeStamp - baseTime, be);
    KyFrameFormat::put<qint32>(p, m_overrun ? 1 : 0, be);
    KyFrameFormat::put<qint32>(p, 0, be);
    KyFrameFormat::put<quint32>(p, m_id, be);
    KyFrameFormat::put<qint32>(p, length, be);
    KyFrameFormat::put<qint32>(p, m_message.qos, be);
    *p++ = m_message.retained ? 1 : 0;
    *p++ = m_message.duplicate ? 1 : 0;
    KyFrameFormat::put<qint64>(p, sidePosition, be);
    main.writeRawData(reinterpret_cast<const char*>(record), MainRecordSize);

    side << length << sidePosition << getTopic();
    side.writeRawData(m_message.payload.constData(), length);
    side << qint64(0);
}

KyMQTTData* KyMQTTData::read(QDataStream& main, QDataStream& side)
{
    uchar record[MainRecordSize];
    if (!KyFrameFormat::readRecord(main, record, MainRecordSize))
        return nullptr;
    const bool be = main.byteOrder() == QDataStream::BigEndian;
    const uchar* p = record;
    const qint64 time = KyFrameFormat::take<qint64>(p, be);
    const qint32 overrun = KyFrameFormat::take<qint32>(p, be);
    KyFrameFormat::take<qint32>(p, be);
    const quint32 id = KyFrameFormat::take<quint32>(p, be);
    const qint32 length = KyFrameFormat::take<qint32>(p, be);
    const qint32 qos = KyFrameFormat::take<qint32>(p, be);
    const bool retained = *p++ != 0;
    const bool duplicate = *p++ != 0;
    const qint64 sidePosition = KyFrameFormat::take<qint64>(p, be);

    QIODevice* device = side.device();
    if (!device || (device->pos() != sidePosition && !device->seek(sidePosition))) {
        qCWarning(kyMqtt).noquote().nospace() << "MQTT-source: Failed to seek in packet data file";
        return nullptr;
    }
    // A read past the end for an earlier record must not spoil this one.
    side.resetStatus();
    qint32 sideLength = 0;
    side >> sideLength;
    if (sideLength != length || length < 0) {
        qCWarning(kyMqtt).noquote().nospace()
            << "MQTT-source: data length don't math, log file probably corrupt " << sideLength << " " << length;
        return nullptr;
    }
    qint64 storedPosition = 0;
    side >> storedPosition;
    if (storedPosition != sidePosition) {
        qCWarning(kyMqtt).noquote().nospace()
            << "MQTT-source: packet stream pos, log file probably corrupt " << quint32(storedPosition) << " "
            << quint32(sidePosition);
        return nullptr;
    }
    QString topic;
    side >> topic;
    // The length is checked against what the side stream still holds before
    // anything is allocated for it: a corrupt log must not make the reader
    // ask for gigabytes.
    const qint64 room = device->isSequential() ? device->bytesAvailable() : sideRoom(device, length);
    if (side.status() != QDataStream::Ok || length > room) {
        qCWarning(kyMqtt).noquote().nospace()
            << "MQTT-source: data length don't math, log file probably corrupt " << room << " " << length;
        return nullptr;
    }
    Message message;
    message.topic = topic.toUtf8();
    message.payload = QByteArray(length, Qt::Uninitialized);
    if (side.readRawData(message.payload.data(), length) != length) {
        qCWarning(kyMqtt).noquote().nospace()
            << "MQTT-source: data length don't math, log file probably corrupt " << 0 << " " << length;
        return nullptr;
    }
    qint64 reserved = 0;
    side >> reserved;
    message.qos = qos;
    message.retained = retained;
    message.duplicate = duplicate;
    auto* data = new KyMQTTData(id, message, time);
    data->m_overrun = overrun != 0;
    return data;
}

// --- KyData -------------------------------------------------------------------

quint64 KyMQTTData::getTypeID() const
{
    return KyTypeId::MQTTData;
}

QByteArray KyMQTTData::toByteArray()
{
    return m_message.payload;
}

bool KyMQTTData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::MQTTData)
        return false;
    const auto* o = static_cast<const KyMQTTData*>(other);
    return o->m_timeStamp == m_timeStamp && o->m_message.topic == m_message.topic
        && o->m_message.payload == m_message.payload && o->m_message.qos == m_message.qos
        && o->m_message.retained == m_message.retained && o->m_message.duplicate == m_message.duplicate;
}

QScriptValue KyMQTTData::toScriptValue(QScriptEngine*)
{
    return QScriptValue();
}

QObject* KyMQTTData::createQData()
{
    return new KyMQTTQData(this);
}

KySAEData* KyMQTTData::clone()
{
    return new KyMQTTData(m_id, m_message, m_timeStamp);
}

void KyMQTTData::setSAEData(const QByteArray& bytes)
{
    m_message.payload = bytes;
    m_lengthText.clear();
    m_lines.clear();
    m_longestLine = 0;
}

// --- Trace texts ----------------------------------------------------------------

QString KyMQTTData::getFlagsFormat()
{
    return QStringLiteral("   ----");
}

QString KyMQTTData::getTimeFormat()
{
    return KyFrameFormat::cachedText(m_timeText, [this] { return KyTimerBase::formatTime(m_timeStamp); });
}

QString KyMQTTData::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText,
                                     [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
}

QString KyMQTTData::getIDFormat()
{
    return KyFrameFormat::cachedText(m_idText, [this] { return QString::asprintf("%8d", int(m_id)); });
}

QString KyMQTTData::getDLCFormat()
{
    return KyFrameFormat::cachedText(m_lengthText,
                                     [this] { return QString::asprintf("%4d", m_message.payload.size()); });
}

void KyMQTTData::appendDataLine(const QString& line)
{
    m_lines.append(line);
    m_longestLine = qMax(m_longestLine, line.size());
}

void KyMQTTData::renderDataLinesFormat()
{
    if (!m_lines.isEmpty())
        return;
    appendDataLine(getTopic() + QStringLiteral(" QOS ") + QString::number(m_message.qos)
                   + QStringLiteral(" DUP ") + QLatin1Char(m_message.duplicate ? '1' : '0')
                   + QStringLiteral(" RETAIN ") + QLatin1Char(m_message.retained ? '1' : '0'));
    for (const QString& line : kyHexDumpLines(m_message.payload))
        appendDataLine(line);
}

QString KyMQTTData::getDataFormat(int line)
{
    renderDataLinesFormat();
    return m_lines.value(line);
}

int KyMQTTData::getNumberOfLinesToRender(int& headerLines)
{
    renderDataLinesFormat();
    headerLines = 1;
    return m_lines.size();
}

int KyMQTTData::getDataFormatMaxLength()
{
    renderDataLinesFormat();
    return m_longestLine + 2;
}
