// KyRawRS232Data: the raw serial record, its two log streams and its trace
// texts. save/read run on the source's worker (or an export thread), the
// texts on the thread that renders the record.
#include "kyrawrs232data.h"

#include "kyframeformat.h"
#include "kyrawrs232qdata.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

namespace {

// 8 bytes of time, 4 of flags, 4 of data length and 8 of side stream position. save() and read()
// must keep this size and order in step.
constexpr int MainFrameSize = 24;
constexpr int BytesPerDumpLine = 16;
// Two digits for each of 16 bytes and the 15 blanks between them.
constexpr int DumpHexWidth = BytesPerDumpLine * 3 - 1; // 47
constexpr int MaxBodyLines = 10;
// A text line ends after the byte that brings its weight above this.
constexpr int MaxTextLineWeight = 80;

// Flags that need no header line: they show in the body's form.
constexpr quint32 BodyFlags =
    KyRawRS232Data::Received | KyRawRS232Data::Message | KyRawRS232Data::Text | KyRawRS232Data::Extended;

bool isPrintableAscii(uchar c)
{
    return c >= 0x20 && c <= 0x7E;
}

QString dumpLine(const uchar* bytes, int count)
{
    // A short last line is padded so that its text column lines up with the full lines above. The
    // bytes 48 69 0A give 8 characters of hex, padding up to 47, a blank and "Hi.".
    QString line = KyFrameFormat::hexBytes(bytes, count).leftJustified(DumpHexWidth, QLatin1Char(' '));
    line += QLatin1Char(' ');
    for (int i = 0; i < count; ++i)
        line += isPrintableAscii(bytes[i]) ? QLatin1Char(char(bytes[i])) : QLatin1Char('.');
    return line;
}

} // namespace

KyRawRS232Data::KyRawRS232Data(quint32 flags, const QByteArray& data, qint64 time, qint64 endTime, int delay,
                               int bufferLevel)
    : KySAEData(time), m_flags(flags), m_data(data), m_endTime(endTime),
      m_txTimeMs(endTime != -1 ? int((endTime - time) / 1000) : 0), m_delay(delay), m_bufferLevel(bufferLevel)
{
}

KyRawRS232Data::KyRawRS232Data(const KyRawRS232Data& other) = default;

KyRawRS232Data& KyRawRS232Data::operator=(const KyRawRS232Data& other) = default;

KyRawRS232Data::~KyRawRS232Data() = default;

// --- Log streams ---------------------------------------------------------------

void KyRawRS232Data::save(QDataStream& main, QDataStream& side, qint64 baseTime) const
{
    QIODevice* device = side.device();
    // Taken before anything is written to the side stream, because read() seeks to this position
    // to find the entry.
    const qint64 sidePosition = device ? device->pos() : 0;
    const qint32 length = qint32(m_data.size());

    uchar frame[MainFrameSize];
    const bool be = main.byteOrder() == QDataStream::BigEndian;
    uchar* p = frame;
    KyFrameFormat::put<qint64>(p, m_timeStamp - baseTime, be);
    // Extended is set in the stored flags only. It tells read() that the version, end time, delay
    // and buffer level follow the data, which is the case for each record written here.
    KyFrameFormat::put<qint32>(p, qint32(m_flags | Extended), be);
    KyFrameFormat::put<qint32>(p, length, be);
    KyFrameFormat::put<qint64>(p, sidePosition, be);
    main.writeRawData(reinterpret_cast<const char*>(frame), MainFrameSize);

    // The length is stored in both streams so that read() can tell whether the two still belong
    // together.
    side << length;
    side.writeRawData(m_data.constData(), length);
    // Like the record's time, the end time is stored relative to baseTime, but -1 is kept as it is
    // so that "no end time" survives the round trip.
    side << qint8(EntryVersion) << qint64(m_endTime == -1 ? -1 : m_endTime - baseTime) << qint32(m_delay)
         << qint32(m_bufferLevel);
}

KyRawRS232Data* KyRawRS232Data::readNextValid(QDataStream& main, QDataStream& side)
{
    // A null record while the main stream is still good means that only the side entry was
    // unusable. The main stream already stands behind that frame, so the loop carries on with the
    // next one; null comes back only when the main stream has failed or ended.
    for (;;) {
        KyRawRS232Data* record = read(main, side);
        if (record || main.status() != QDataStream::Ok || main.atEnd())
            return record;
    }
}

KyRawRS232Data* KyRawRS232Data::read(QDataStream& main, QDataStream& side)
{
    uchar frame[MainFrameSize];
    if (!KyFrameFormat::readRecord(main, frame, MainFrameSize))
        return nullptr;
    const bool be = main.byteOrder() == QDataStream::BigEndian;
    const uchar* p = frame;
    const qint64 time = KyFrameFormat::take<qint64>(p, be);
    const quint32 flags = quint32(KyFrameFormat::take<qint32>(p, be));
    const qint32 length = KyFrameFormat::take<qint32>(p, be);
    const qint64 sidePosition = KyFrameFormat::take<qint64>(p, be);

    QIODevice* device = side.device();
    // Records read in order usually find the side stream in place already, so the seek is done
    // only when the position differs.
    if (!device || (device->pos() != sidePosition && !device->seek(sidePosition))) {
        qCWarning(kyRawRS232).noquote().nospace() << "RS232-source: Failed to seek in packet data file";
        return nullptr;
    }
    // A read past the end for an earlier record must not spoil this one.
    side.resetStatus();
    qint32 sideLength = 0;
    side >> sideLength;
    // A mismatch means that the position does not lead to this record's entry, so nothing after it
    // can be relied on.
    if (side.status() != QDataStream::Ok || sideLength != length) {
        qCWarning(kyRawRS232).noquote().nospace()
            << "RS232-source: data length don't math, log file probably corrupt " << sideLength << " " << length;
        return nullptr;
    }
    // The length is checked against what the side stream still holds before
    // anything is allocated for it: a damaged log must not make the reader
    // ask for gigabytes.
    const qint64 room = device->isSequential() ? device->bytesAvailable() : device->size() - device->pos();
    if (length < 0 || length > room) {
        qCWarning(kyRawRS232).noquote().nospace()
            << "RS232-source: data length don't math, log file probably corrupt " << room << " " << length;
        return nullptr;
    }
    QByteArray data(length, Qt::Uninitialized);
    if (side.readRawData(data.data(), length) != length) {
        qCWarning(kyRawRS232).noquote().nospace()
            << "RS232-source: data length don't math, log file probably corrupt " << 0 << " " << length;
        return nullptr;
    }

    qint64 endTime = -1;
    qint32 delay = 0;
    qint32 bufferLevel = 0;
    // Without the flag no trailer is read, and the record keeps no end time and zero for delay and
    // buffer level.
    if (flags & Extended) {
        qint8 version = 0;
        side >> version;
        if (version < 2)
            qCWarning(kyRawRS232).noquote().nospace() << "RS232-source: unknown packet version " << version;
        side >> endTime;
        // A trailer below version 3 ends after the end time; reading on would take foreign bytes
        // for the delay and buffer level.
        if (version >= 3)
            side >> delay >> bufferLevel;
    }
    return new KyRawRS232Data(flags, data, time, endTime, delay, bufferLevel);
}

// --- KyData ----------------------------------------------------------------------

quint64 KyRawRS232Data::getTypeID() const
{
    return KyTypeId::RawRS232Data;
}

QByteArray KyRawRS232Data::toByteArray()
{
    return m_data;
}

bool KyRawRS232Data::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::RawRS232Data)
        return false;
    const auto* o = static_cast<const KyRawRS232Data*>(other);
    // End time, delay and buffer level do not take part: records that differ only in these are
    // equal.
    return o->m_timeStamp == m_timeStamp && o->m_flags == m_flags && o->m_data == m_data;
}

QScriptValue KyRawRS232Data::toScriptValue(QScriptEngine* engine)
{
    // The script sees [time, [bytes]]: the bytes 41 FF at 1500 us become [1500, [65, 255]]. The
    // time is passed as a double, the number type of scripts, which is exact for whole numbers up
    // to 2^53.
    QScriptValue array = engine->newArray(2);
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    QScriptValue bytes = engine->newArray(uint(m_data.size()));
    const auto* d = reinterpret_cast<const uchar*>(m_data.constData());
    for (int i = 0; i < m_data.size(); ++i)
        bytes.setProperty(quint32(i), QScriptValue(uint(d[i])));
    array.setProperty(1, bytes);
    return array;
}

QObject* KyRawRS232Data::createQData()
{
    return new KyRawRS232QData(this);
}

KySAEData* KyRawRS232Data::clone()
{
    // Built from the recorded values and not with the copy constructor, so texts already rendered
    // are not carried over.
    return new KyRawRS232Data(m_flags, m_data, m_timeStamp, m_endTime, m_delay, m_bufferLevel);
}

void KyRawRS232Data::setSAEData(const QByteArray& bytes)
{
    m_data = bytes;
}

void KyRawRS232Data::setOverrunFlag()
{
    m_flags |= Overrun;
    // The flags column and the header line show the overrun, so their cached texts must go.
    // renderDataLines() returns early while lines exist, and appendDataLine() only ever raises the
    // longest length, hence both are reset together.
    m_flagsText.clear();
    m_lines.clear();
    m_longestLine = 0;
    m_firstDataLine = -1;
}

// --- Trace texts --------------------------------------------------------------------

QString KyRawRS232Data::getFlagsFormat()
{
    return KyFrameFormat::cachedText(m_flagsText, [this] {
        // Seven fixed columns: 0 and 1 for Tx, 2 for the overrun star, 3 for DTR or DSR, 4 for
        // DCD, RI or a message. Tx, Overrun and DTR together give "Tx*T---".
        QString text = QStringLiteral("   ----");
        if (m_flags & Tx) {
            text[0] = QLatin1Char('T');
            text[1] = QLatin1Char('x');
        }
        if (m_flags & Overrun)
            text[2] = QLatin1Char('*');
        if (m_flags & DTR)
            text[3] = QLatin1Char('T');
        else if (m_flags & DSR)
            text[3] = QLatin1Char('S');
        if (m_flags & DCD)
            text[4] = QLatin1Char('C');
        else if (m_flags & RI)
            text[4] = QLatin1Char('R');
        // Comes last on purpose of order: the E of a message replaces a C or R in the same column.
        if (m_flags & Message)
            text[4] = QLatin1Char('E');
        return text;
    });
}

QString KyRawRS232Data::getTimeFormat()
{
    return KyFrameFormat::cachedText(m_timeText, [this] { return KyTimerBase::formatTime(m_timeStamp); });
}

QString KyRawRS232Data::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText,
                                     [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
}

QString KyRawRS232Data::getIDFormat()
{
    return KyFrameFormat::cachedText(m_idText, [this] { return QString::asprintf("%8d", int(getId())); });
}

QString KyRawRS232Data::getDLCFormat()
{
    return KyFrameFormat::cachedText(m_lengthText, [this] { return QString::asprintf("%4d", m_data.size()); });
}

void KyRawRS232Data::appendDataLine(const QString& line)
{
    // Body and header lines must be added through here, or the longest length no longer fits the
    // list.
    m_lines.append(line);
    m_longestLine = qMax(m_longestLine, line.size());
}

void KyRawRS232Data::renderDataLines()
{
    // The lines are made on first use and kept. A record with neither header nor data has no lines
    // and simply passes through again.
    if (!m_lines.isEmpty())
        return;
    QString header;
    // Flags that are only in BodyFlags open no bracket. Tx with DTR gives "[ Tx DTR ]", and a
    // transmit time of 2 ms extends it to "[ Tx DTR ] TX-time: 2ms".
    if (m_flags & ~BodyFlags) {
        header = QStringLiteral("[ ");
        static const struct {
            quint32 flag;
            const char* name;
        } names[] = {{Tx, "Tx "},   {Overrun, "Overrun "}, {DTR, "DTR "}, {DSR, "DSR "},
                     {DCD, "DCD "}, {RI, "RI "},           {RTS, "RTS "}, {CTS, "CTS "}};
        for (const auto& n : names) {
            if (m_flags & n.flag)
                header += QLatin1String(n.name);
        }
        header += QLatin1Char(']');
    }
    auto addPart = [&header](const QString& part) {
        if (!header.isEmpty())
            header += QLatin1Char(' ');
        header += part;
    };
    if (m_txTimeMs > 0)
        addPart(QStringLiteral("TX-time: %1ms").arg(m_txTimeMs));
    if (m_delay > 0)
        addPart(QStringLiteral("D: %1us").arg(m_delay));
    if (m_bufferLevel > 0)
        addPart(QStringLiteral("BUF: %1").arg(m_bufferLevel));
    if (!header.isEmpty())
        appendDataLine(header);

    // Stays -1 for messages and text; only the hex dump sets it, to 0 or, below a header line, to
    // 1. Message is tested first and so wins over Text.
    m_firstDataLine = -1;
    if (m_flags & Message)
        appendDataLine(QString::fromUtf8(m_data.constData(), m_data.size())); // past a NUL too
    else if (m_flags & Text)
        renderText();
    else
        renderHexDump();
}

void KyRawRS232Data::renderHexDump()
{
    m_firstDataLine = m_lines.size();
    const auto* bytes = reinterpret_cast<const uchar*>(m_data.constData());
    const int size = m_data.size();
    int dumpLines = 0;
    int offset = 0;
    for (; offset + BytesPerDumpLine <= size; offset += BytesPerDumpLine) {
        // The limit is tested only when another full line is at hand: 176 bytes give ten lines and
        // "...", while 170 bytes give ten lines and a last one of 10 bytes.
        if (dumpLines == MaxBodyLines) {
            appendDataLine(QStringLiteral("..."));
            return;
        }
        appendDataLine(dumpLine(bytes + offset, BytesPerDumpLine));
        ++dumpLines;
    }
    if (offset < size)
        appendDataLine(dumpLine(bytes + offset, size - offset));
}

void KyRawRS232Data::renderText()
{
    const auto* bytes = reinterpret_cast<const uchar*>(m_data.constData());
    const int size = m_data.size();
    QString line;
    int weight = 0;
    int textLines = 0;
    int i = 0;
    while (i < size && textLines < MaxBodyLines) {
        const uchar c = bytes[i++];
        bool endsLine = false;
        if (c == '\r') {
            line += QLatin1String("<CR>");
            weight += 4;
            // CR and NUL end the line, LF does not: "a", CR, LF, "b" shows as "a<CR>" and then
            // "<LF>b".
            endsLine = true;
        } else if (c == '\n') {
            line += QLatin1String("<LF>");
            weight += 4;
        } else if (c == 0) {
            line += QLatin1String("<NUL>");
            weight += 5;
            endsLine = true;
        } else if (isPrintableAscii(c)) {
            line += QLatin1Char(char(c));
            weight += 1;
        } else {
            line += QLatin1Char('<') + QString::number(c, 16).toUpper() + QLatin1String("h>");
            // The weight stands for the width of the text: 0x80 is shown as "<80h>", five
            // characters. Values below 0x10 have one digit and still count five.
            weight += 5;
        }
        // The test follows the append, so 200 printable characters break into lines of 81, 81 and
        // 38.
        if (endsLine || weight > MaxTextLineWeight) {
            appendDataLine(line);
            line.clear();
            weight = 0;
            ++textLines;
        }
    }
    // The limit is reached only right after a line was stored, so no partial line is pending here
    // and dots are needed only if bytes remain. Below the limit, the unfinished last line still
    // has to be added.
    if (textLines == MaxBodyLines) {
        if (i < size)
            appendDataLine(QStringLiteral("..."));
    } else if (!line.isEmpty()) {
        appendDataLine(line);
    }
}

QString KyRawRS232Data::getDataFormat(int line)
{
    renderDataLines();
    // A line number outside the list gives an empty string.
    return m_lines.value(line);
}

int KyRawRS232Data::getNumberOfLinesToRender(int& firstDataLine)
{
    // Rendering has to come first, since it sets both the first data line and the count.
    renderDataLines();
    firstDataLine = m_firstDataLine;
    return m_lines.size();
}

int KyRawRS232Data::getDataFormatMaxLength()
{
    renderDataLines();
    // The header line counts towards the longest length too; a record without lines gives 2.
    return m_longestLine + 2;
}
