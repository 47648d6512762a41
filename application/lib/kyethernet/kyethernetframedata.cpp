// KyEthernetFrameData: the frame record, its two log records and its trace
// texts. save/read run on the packet worker (or an export/import thread),
// the texts on the GUI thread.
#include "kyethernetframedata.h"

#include "kyetherparser.h"
#include "kyethernetqframedata.h"
#include "kyethernetrowrenderer.h"
#include "kyframeformat.h"
#include "kyprotocolinfo.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QtEndian>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

namespace {

// The sum of the fields save() writes: 8 + 8 + 4 + 4 + 8 + 3 * 4 = 44. getEntitySizeInBytes()
// returns the same number as a literal of its own, so a change to the record layout has to touch
// save(), read() and both numbers together.
constexpr int EthernetIndexRecordSize = 44;
// The largest frame a capture hands over (its snapshot length), in bytes.
constexpr qint32 MaxPlainFrameLength = 65535;

// Has no data members, so frames can share it without one row's drawing affecting another's.
KyEthernetRowRenderer s_rowRenderer;

} // namespace

// The time goes to the base and is read back here as m_timeStamp. Nothing is decoded yet; m_info
// and the texts stay empty until a trace text asks for them.
KyEthernetFrameData::KyEthernetFrameData(const QByteArray& data, int packetLength, qint64 hardwareTime,
                                         qint64 time)
    : KyData(time), m_data(data), m_packetLength(packetLength), m_hardwareTime(hardwareTime)
{
}

// A copy of a frame that was already rendered brings its text lines along with m_info, so it does
// not decode again.
KyEthernetFrameData::KyEthernetFrameData(const KyEthernetFrameData& other) = default;

KyEthernetFrameData& KyEthernetFrameData::operator=(const KyEthernetFrameData& other) = default;

KyEthernetFrameData::~KyEthernetFrameData() = default;

// The caller pairs the two streams: one call appends one record to each, and the index record is
// the only link to the bytes. Since the time is stored relative to baseTime, a frame at 5000000 us
// saved with base 2000000 is stored as 3000000, and read() returns it as 3000000.
void KyEthernetFrameData::save(QDataStream& indexStream, QDataStream& dataStream, qint64 baseTime)
{
    QIODevice* device = dataStream.device();
    // Taken before anything is written to dataStream, so it points at the length field and not at
    // the bytes. A 60-byte frame saved at position 1000 takes 4 + 60 bytes, so the next frame gets
    // offset 1064.
    const qint64 dataOffset = device ? device->pos() : 0;
    uchar record[EthernetIndexRecordSize];
    const bool be = indexStream.byteOrder() == QDataStream::BigEndian;
    uchar* p = record;
    // Each put() moves p on, so the order of these calls is the file layout, and read() must take
    // the fields in the same order.
    KyFrameFormat::put<qint64>(p, m_timeStamp - baseTime, be);
    KyFrameFormat::put<qint64>(p, m_hardwareTime, be);
    KyFrameFormat::put<qint32>(p, qint32(m_data.size()), be);
    KyFrameFormat::put<qint32>(p, qint32(m_packetLength), be);
    KyFrameFormat::put<qint64>(p, dataOffset, be);
    KyFrameFormat::put<qint32>(p, 0, be);
    KyFrameFormat::put<qint32>(p, 0, be);
    KyFrameFormat::put<qint32>(p, 0, be);
    indexStream.writeRawData(reinterpret_cast<const char*>(record), EthernetIndexRecordSize);
    // The length is stored a second time beside the bytes; read() compares both copies to notice
    // an index and a side file that do not belong together.
    dataStream << qint32(m_data.size());
    dataStream.writeRawData(m_data.constData(), m_data.size());
}

KyEthernetFrameData* KyEthernetFrameData::read(QDataStream& indexStream, QDataStream& dataStream)
{
    uchar record[EthernetIndexRecordSize];
    // The whole index record is consumed before the side stream is touched, so a failure further
    // down leaves indexStream behind this record and not in the middle of it.
    if (!KyFrameFormat::readRecord(indexStream, record, EthernetIndexRecordSize))
        return nullptr;
    const bool be = indexStream.byteOrder() == QDataStream::BigEndian;
    const uchar* p = record;
    const qint64 time = KyFrameFormat::take<qint64>(p, be);
    const qint64 hardwareTime = KyFrameFormat::take<qint64>(p, be);
    const qint32 count = KyFrameFormat::take<qint32>(p, be);
    const qint32 packetLength = KyFrameFormat::take<qint32>(p, be);
    const qint64 dataOffset = KyFrameFormat::take<qint64>(p, be);

    QIODevice* device = dataStream.device();
    // Frames read in the order they were saved find the device already at dataOffset, because the
    // previous read ended there; the seek is then skipped.
    if (!device || (device->pos() != dataOffset && !device->seek(dataOffset))) {
        qCWarning(kyEthernet) << "Failed to in packet data file";
        return nullptr;
    }
    // A read past the end of an earlier record must not spoil this one.
    dataStream.resetStatus();
    qint32 length = 0;
    dataStream >> length;
    if (dataStream.status() != QDataStream::Ok) {
        qCWarning(kyEthernet) << "Packet data record cut short at" << dataOffset;
        return nullptr;
    }
    // Two equal negative lengths pass this test, which is why the sign is checked separately
    // below.
    if (length != count) {
        qCWarning(kyEthernet).noquote().nospace()
            << "Packet data length don't math, log file probably corrupt " << length << " " << count;
        return nullptr;
    }
    // A record that ends before its announced length reads as null, never as
    // bytes that were not in the file. A length beyond any frame's (the
    // snapshot length) is checked against the file first, so that a corrupt
    // one allocates nothing far beyond it; asking the size costs a system
    // call, so it is not done for every frame.
    if (length < 0
        || (length > MaxPlainFrameLength && !device->isSequential() && device->size() - device->pos() < length)) {
        // Example: an announced length of 70000 with 1000 bytes left in the file ends here before
        // any allocation. A length of 1500 with 1000 bytes left gets past this and is caught by
        // the short readRawData() below.
        qCWarning(kyEthernet) << "Packet data record cut short at" << dataOffset;
        return nullptr;
    }
    // Left unfilled because the read overwrites every byte; after a short read the array is
    // dropped.
    QByteArray bytes(length, Qt::Uninitialized);
    if (dataStream.readRawData(bytes.data(), length) != length) {
        qCWarning(kyEthernet) << "Packet data record cut short at" << dataOffset;
        return nullptr;
    }
    return new KyEthernetFrameData(bytes, packetLength, hardwareTime, time);
}

quint64 KyEthernetFrameData::getTypeID() const
{
    return KyTypeId::EthernetFrame;
}

QByteArray KyEthernetFrameData::toByteArray()
{
    return m_data;
}

bool KyEthernetFrameData::equals(KyData* other)
{
    // The type must be checked before the static_cast, which checks nothing itself.
    if (!other || other->getTypeID() != KyTypeId::EthernetFrame)
        return false;
    const auto* o = static_cast<const KyEthernetFrameData*>(other);
    // The cheap number comparisons come first, so the bytes are compared only when all else
    // agrees. A frame read back from a log carries its stored relative time and so differs from
    // the captured one unless the base time was 0.
    return o->m_hardwareTime == m_hardwareTime && o->m_timeStamp == m_timeStamp
        && o->m_packetLength == m_packetLength && o->m_data == m_data;
}

QScriptValue KyEthernetFrameData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(4);
    // Script numbers are doubles, which hold whole numbers exactly up to 2^53; in microseconds
    // that is about 285 years.
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    array.setProperty(1, QScriptValue(double(m_hardwareTime)));
    array.setProperty(2, QScriptValue(m_packetLength));
    QScriptValue bytes = engine->newArray(uint(m_data.size()));
    // Read as unsigned, so that byte 0xff reaches the script as 255 and not as -1.
    const uchar* d = reinterpret_cast<const uchar*>(m_data.constData());
    for (int i = 0; i < m_data.size(); ++i)
        bytes.setProperty(quint32(i), QScriptValue(uint(d[i])));
    array.setProperty(4, bytes);
    return array;
}

QObject* KyEthernetFrameData::createQData()
{
    return new KyEthernetQFrameData(this);
}

KyDataRowRenderer* KyEthernetFrameData::getDataRowRenderer()
{
    // The address of a static object; callers must not delete it.
    return &s_rowRenderer;
}

// --- Trace texts ------------------------------------------------------------

void KyEthernetFrameData::renderInfo()
{
    // Keeps the lines from being appended twice. Only a successful decode sets m_info, so after a
    // null result the next call tries again.
    if (m_info)
        return;
    m_info.reset(KyEtherParser::instance()->parse(nullptr, m_data, 0, m_data.size()));
    if (!m_info)
        return;
    for (const QString& line : m_info->lines())
        appendDataLine(line);
}

void KyEthernetFrameData::appendDataLine(const QString& line)
{
    m_lines.append(line);
    // Kept up to date line by line, so that the row renderer gets its width without going through
    // all lines.
    m_maxLineLength = qMax(m_maxLineLength, line.size());
}

QString KyEthernetFrameData::getTimeFormat()
{
    return KyFrameFormat::cachedText(m_timeText, [this] { return KyTimerBase::formatTime(m_hardwareTime); });
}

QString KyEthernetFrameData::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText,
                                     [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
}

QString KyEthernetFrameData::getIDFormat()
{
    // Must run before the lambda, which reads m_info.
    renderInfo();
    return KyFrameFormat::cachedText(m_idText, [this] {
        if (!m_info)
            return QStringLiteral("----");
        const QVariant path = m_info->value(KyProtocolInfo::ProtocolPath);
        if (path.isValid())
            return path.toString();
        // Fallback when the decoder gave no protocol path: the EtherType as four hex digits, for
        // instance 0x0800 as "0800".
        return QString::asprintf("%04x", m_info->value(KyProtocolInfo::EtherType).toUInt());
    });
}

QString KyEthernetFrameData::getDLCFormat()
{
    // The captured length, not the length on the wire, padded to four places: 60 becomes "  60".
    return KyFrameFormat::cachedText(m_dlcText, [this] { return QString::asprintf("%4d", m_data.size()); });
}

QString KyEthernetFrameData::getFlagsFormat()
{
    return m_flagsText;
}

int KyEthernetFrameData::getNumberOfLinesToRender()
{
    renderInfo();
    return m_lines.size();
}

QString KyEthernetFrameData::getDataFormat(int line)
{
    renderInfo();
    return m_lines.value(line);
}

int KyEthernetFrameData::getDataFormatMaxLength()
{
    renderInfo();
    return m_maxLineLength;
}
