// FlexRay frame record: "frg" log bytes, equality, script value and the
// trace renderers. Built on the source's capture worker thread.
#include "kyflexrayframedata.h"

#include "kyflexrayframeqdata.h"
#include "kyframeformat.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstring>

using namespace KyFrameFormat;

Q_LOGGING_CATEGORY(kyFlexRay, "pelkora.flexray", QtWarningMsg)

namespace {

constexpr int BytesPerLine = 16;
constexpr int MaxPayloadLines = 10;

} // namespace

KyFlexRayFrameData::KyFlexRayFrameData(quint32 slotId, quint8 cycleCount, const quint8* data, quint32 length,
                                       quint32 flags, qint64 eventTimeInUs, qint64 timeStampInUs)
    : KyBusFrameData(slotId, data, length, flags, eventTimeInUs, timeStampInUs)
    , m_cycleCount(cycleCount)
{
}

KyFlexRayFrameData::~KyFlexRayFrameData() = default;

KyFlexRayFrameData* KyFlexRayFrameData::read(QDataStream& stream)
{
    quint8 buf[RecordSize] = {};
    if (!readRecord(stream, buf, RecordSize))
        return nullptr;
    const bool be = stream.byteOrder() == QDataStream::BigEndian;
    const quint8* p = buf;
    const qint64 time = take<qint64>(p, be);
    const qint64 eventTime = take<qint64>(p, be);
    const quint32 flags = take<quint32>(p, be);
    const quint16 slotId = take<quint16>(p, be);
    const quint8 cycle = *p++;
    const quint16 length = take<quint16>(p, be);
    if (length > MaxLength) {
        qWarning().noquote().nospace() << "KyFlexRayFrameData::read" << ": Invalid size on FlexRay frame: " << length;
        return nullptr;
    }
    return new KyFlexRayFrameData(slotId, cycle, p, length, flags, eventTime, time);
}

void KyFlexRayFrameData::save(QDataStream& stream, qint64 baseTimeInUs)
{
    quint8 buf[RecordSize];
    const bool be = stream.byteOrder() == QDataStream::BigEndian;
    quint8* p = buf;
    put<qint64>(p, m_timeStamp - baseTimeInUs, be);
    put<qint64>(p, m_deviceTimeStamp, be);
    put<quint32>(p, m_flags, be);
    put<quint16>(p, quint16(m_id), be);
    *p++ = m_cycleCount;
    put<quint16>(p, quint16(m_length), be);
    std::memcpy(p, m_data, MaxLength);
    stream.writeRawData(reinterpret_cast<const char*>(buf), RecordSize);
}

quint64 KyFlexRayFrameData::getTypeID() const
{
    return KyTypeId::FlexRayFrame;
}

bool KyFlexRayFrameData::equals(KyData* other)
{
    return KyBusFrameData::equals(other) && static_cast<const KyFlexRayFrameData*>(other)->m_cycleCount == m_cycleCount;
}

QScriptValue KyFlexRayFrameData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(6);
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    array.setProperty(1, QScriptValue(double(m_deviceTimeStamp)));
    array.setProperty(2, QScriptValue(uint(m_flags)));
    array.setProperty(3, QScriptValue(uint(m_id)));
    array.setProperty(4, QScriptValue(uint(m_cycleCount)));
    QScriptValue bytes = engine->newArray(8);
    for (quint32 i = 0; i < m_length; ++i)
        bytes.setProperty(i, QScriptValue(uint(m_data[i])));
    array.setProperty(5, bytes);
    return array;
}

QObject* KyFlexRayFrameData::createQData()
{
    return new KyFlexRayFrameQData(this);
}

QString KyFlexRayFrameData::getFlagsFormat()
{
    return cachedText(m_flagsText, [this] {
        QString t = QStringLiteral("  ------");
        if (m_flags & FlagTransmitted)
            t[0] = QLatin1Char('T');
        if ((m_flags & FlagChannelA) && (m_flags & FlagChannelB))
            t[1] = QLatin1Char('+');
        else if (m_flags & FlagChannelA)
            t[1] = QLatin1Char('A');
        else if (m_flags & FlagChannelB)
            t[1] = QLatin1Char('B');
        if (m_flags & FlagHardwareOverrun) {
            t[2] = QLatin1Char('*');
            t[3] = QLatin1Char('H');
        }
        if (m_flags & FlagSoftwareOverrun) {
            t[2] = QLatin1Char('*');
            t[3] = QLatin1Char('S');
        }
        if (m_flags & FlagSync)
            t[4] = (m_flags & FlagStartup) ? QLatin1Char('S') : QLatin1Char('s');
        if (m_flags & FlagNullFrame)
            t[5] = QLatin1Char('N');
        if (m_flags & FlagPayloadPreamble)
            t[6] = QLatin1Char('P');
        return t;
    });
}

QString KyFlexRayFrameData::getTimeFormat()
{
    return cachedText(m_timeText, [this] { return KyTimerBase::formatTimeInMs(m_deviceTimeStamp); });
}

QString KyFlexRayFrameData::getIDFormat()
{
    return cachedText(m_idText, [this] {
        if (m_flags & FlagInfo)
            return QStringLiteral("Info");
        if (m_flags & FlagError)
            return QStringLiteral("Error");
        if (m_flags & FlagStatus)
            return QStringLiteral("Status");
        return QString::asprintf("%04x-%02d", uint(m_id), int(m_cycleCount));
    });
}

QString KyFlexRayFrameData::getDLCFormat()
{
    return cachedText(m_lengthText, [this] {
        if (m_flags & (FlagInfo | FlagError))
            return QStringLiteral("-");
        return QString::asprintf("%3d", int(m_length));
    });
}

void KyFlexRayFrameData::appendDataLine(const QString& line)
{
    m_dataLines.append(line);
    m_longestLine = qMax(m_longestLine, int(line.size()));
}

void KyFlexRayFrameData::renderDataLinesFormat()
{
    m_firstDataLine = -1;
    if (m_flags & FlagInfo) {
        if (m_flags & FlagStartCycle) {
            // Four host-order qint32 the driver channel put there.
            qint32 v[4];
            std::memcpy(v, m_data, sizeof v);
            appendDataLine(QString::asprintf("StartCycle RC:%d OC:%d CCFC:%d PTA:%d", v[0], v[1], v[2], v[3]));
        }
        return;
    }
    if (m_flags & (FlagError | FlagStatus)) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(m_data), int(m_length));
        for (const QString& part : text.split(QLatin1Char('\n')))
            appendDataLine(part);
        return;
    }
    if (m_flags & FlagNullFrame) {
        appendDataLine(QStringLiteral("NULL-FRAME"));
        if (m_length == 0)
            return;
    }
    if (m_flags & (FlagContentError | FlagSyntaxError | FlagSlotBoundaryViolation | FlagTxConflict)) {
        QString errors;
        if (m_flags & FlagContentError)
            errors += QStringLiteral("Content-Error ");
        if (m_flags & FlagSyntaxError)
            errors += QStringLiteral("Syntax-Error ");
        if (m_flags & FlagSlotBoundaryViolation)
            errors += QStringLiteral("Slot-Boundary-Violation ");
        if (m_flags & FlagTxConflict)
            errors += QStringLiteral("TxConflict ");
        appendDataLine(errors);
    }
    if (m_length == 0) {
        appendDataLine(QStringLiteral("(...)"));
        return;
    }
    m_firstDataLine = m_dataLines.size();
    // At most MaxPayloadLines full lines: a full line after them becomes
    // "..." and ends the text; a shorter last line is shown.
    int payloadLines = 0;
    for (quint32 offset = 0; offset < m_length; offset += BytesPerLine) {
        const int count = int(qMin<quint32>(BytesPerLine, m_length - offset));
        if (count == BytesPerLine && payloadLines == MaxPayloadLines) {
            appendDataLine(QStringLiteral("..."));
            return;
        }
        appendDataLine(hexBytes(m_data + offset, count));
        ++payloadLines;
    }
}

QString KyFlexRayFrameData::getDataFormat(int line)
{
    if (m_dataLines.isEmpty())
        renderDataLinesFormat();
    return line >= 0 && line < m_dataLines.size() ? m_dataLines.at(line) : QString();
}

int KyFlexRayFrameData::getNumberOfLinesToRender(int& firstDataLine)
{
    if (m_dataLines.isEmpty())
        renderDataLinesFormat();
    firstDataLine = m_firstDataLine;
    return m_dataLines.size();
}

int KyFlexRayFrameData::getDataFormatMaxLength()
{
    if (m_dataLines.isEmpty())
        renderDataLinesFormat();
    return m_longestLine;
}

KySAEData* KyFlexRayFrameData::clone()
{
    return new KyFlexRayFrameData(m_id, m_cycleCount, m_data, m_length, m_flags, m_deviceTimeStamp, m_timeStamp);
}
