// J1939 record: identifier fields, trace rendering, script and QML views.
// Built by the J1939 source on the GUI thread (or the metadata thread while
// regenerating); rendered on the GUI thread.
#include "kyj1939framedata.h"

#include "kyj1939frameqdata.h"
#include "kysource.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

namespace {

// Byte i of data; 0 beyond its end.
inline quint8 byteAt(const QByteArray& data, int i)
{
    return i >= 0 && i < data.size() ? quint8(data.at(i)) : 0;
}

constexpr int kBytesPerLine = 16;
constexpr int kMaxByteLines = 10;

} // namespace

KyJ1939FrameData::KyJ1939FrameData(quint8 sa, quint8 da, quint8 priority, int pgn, const QByteArray& data,
                                   quint32 flags, qint64 deviceTimeStampInUs, qint64 timeStampInUs,
                                   const QString& annotation)
    : KySAEData(timeStampInUs),
      m_data(data),
      m_flags(flags),
      m_deviceTimeStamp(deviceTimeStampInUs),
      m_sa(sa),
      m_priority(priority),
      m_pgn(pgn),
      m_annotation(annotation)
{
    m_pf = quint8((pgn >> 8) & 0xFF);
    m_dp = (pgn & 0x10000) ? 1 : 0;
    if (m_pf >= 240) {
        m_ps = quint8(pgn & 0xFF);
        m_da = 255;
    } else {
        m_ps = da;
        m_da = da;
    }
    m_id = (quint32(priority & 0x7) << 26) | (quint32(m_dp) << 24) | (quint32(m_pf) << 16) | (quint32(m_ps) << 8)
        | sa;
}

KyJ1939FrameData::KyJ1939FrameData(quint32 id, const QByteArray& data, quint32 flags, qint64 deviceTimeStampInUs,
                                   qint64 timeStampInUs, const QString& annotation)
    : KySAEData(timeStampInUs),
      m_id(id),
      m_data(data),
      m_flags(flags),
      m_deviceTimeStamp(deviceTimeStampInUs),
      m_annotation(annotation)
{
    m_sa = quint8(id & 0xFF);
    m_ps = quint8((id >> 8) & 0xFF);
    m_pf = quint8((id >> 16) & 0xFF);
    m_dp = quint8((id >> 24) & 0x1);
    m_priority = quint8((id >> 26) & 0x7);
    m_pgn = m_dp * 65536 + m_pf * 256;
    if (m_pf >= 240) {
        m_pgn += m_ps;
        m_da = 255;
    } else {
        m_da = m_ps;
    }
}

KyJ1939FrameData::~KyJ1939FrameData() = default;

quint64 KyJ1939FrameData::getTypeID() const
{
    return KyTypeId::J1939Frame;
}

bool KyJ1939FrameData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::J1939Frame)
        return false;
    auto* o = static_cast<KyJ1939FrameData*>(other);
    return o->getTimeStampInUs() == getTimeStampInUs() && o->m_deviceTimeStamp == m_deviceTimeStamp
        && o->m_id == m_id && o->m_flags == m_flags && o->m_data == m_data;
}

QScriptValue KyJ1939FrameData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(5);
    array.setProperty(0, QScriptValue(double(getTimeStampInUs())));
    array.setProperty(1, QScriptValue(double(m_deviceTimeStamp)));
    array.setProperty(2, QScriptValue(uint(m_flags)));
    array.setProperty(3, QScriptValue(uint(m_id)));
    QScriptValue bytes = engine->newArray(uint(m_data.size()));
    for (int i = 0; i < m_data.size(); ++i)
        bytes.setProperty(quint32(i), QScriptValue(int(quint8(m_data.at(i)))));
    array.setProperty(4, bytes);
    return array;
}

QObject* KyJ1939FrameData::createQData()
{
    return new KyJ1939FrameQData(this);
}

QString KyJ1939FrameData::getFlagsFormat()
{
    if (m_flagsText.isEmpty()) {
        QString text = QStringLiteral("   ----");
        if (m_flags & 0x40)
            text.replace(0, 2, QStringLiteral("Tx"));
        if (m_flags & 0x200)
            text.replace(2, 2, QStringLiteral("*H"));
        if (m_flags & 0x400)
            text.replace(2, 2, QStringLiteral("*S"));
        if (m_flags & 0x1)
            text[4] = QLatin1Char('R');
        if (m_flags & 0x8)
            text[5] = QLatin1Char('W');
        if (m_flags & 0xF910)
            text[6] = QLatin1Char('E');
        m_flagsText = text;
    }
    return m_flagsText;
}

QString KyJ1939FrameData::getTimeFormat()
{
    if (m_timeText.isEmpty()) {
        const qint64 ms = m_deviceTimeStamp / 1000;
        m_timeText = QString::asprintf("%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60),
                                       int(ms / 1000 % 60), int(ms % 1000));
    }
    return m_timeText;
}

QString KyJ1939FrameData::getApplicationTimeFormat(KySource* source)
{
    if (m_applicationTimeText.isEmpty()) {
        const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
        m_applicationTimeText = KyTimerBase::formatTime(getTimeStampInUs() - offset);
    }
    return m_applicationTimeText;
}

QString KyJ1939FrameData::getIDFormat()
{
    if (m_idText.isEmpty()) {
        m_idText = QString::asprintf("%08lx", static_cast<unsigned long>(m_id));
        if (m_flags & FlagExtendedId)
            m_idText += QLatin1Char('x');
    }
    return m_idText;
}

QString KyJ1939FrameData::getDLCFormat()
{
    if (m_dlcText.isEmpty())
        m_dlcText = QString::asprintf("%4d", m_data.size());
    return m_dlcText;
}

void KyJ1939FrameData::render()
{
    if (!m_lines.isEmpty())
        return;
    const auto add = [this](const QString& line) {
        m_lines << line;
        m_maxLength = qMax(m_maxLength, line.size());
    };
    const auto b = [this](int n) { return int(byteAt(m_data, n - 1)); }; // b1 .. b8
    const int n = m_data.size();
    if (m_pf < 240)
        add(QString::asprintf("PGN:%05x SA:%02x DA:%02x P%1x", m_pgn, m_sa, m_da & 0xFF, m_priority));
    else
        add(QString::asprintf("PGN:%05x SA:%02x ----- P%1x", m_pgn, m_sa, m_priority));
    const int p = b(6) + 256 * b(7) + 65536 * b(8);
    if (m_pgn == PgnTpCm) {
        if (n != 8) {
            add(QStringLiteral("TP.CM Invalid DLC"));
        } else {
            switch (b(1)) {
            case 16:
                add(QString::asprintf("TP.CM_RTS PGN:%05x  Message size:%4d", p, b(2) + 256 * b(3)));
                add(QString::asprintf("               Number of packets:%4d", b(4)));
                add(QString::asprintf("       Maximum number of packets:%4d", b(5)));
                break;
            case 17:
                add(QString::asprintf("TP.CM_CTS PGN:%05x   Next Seq Nr:%3d", p, b(3)));
                add(QString::asprintf("    Number of packets to be sent:%4d", b(2)));
                break;
            case 19:
                add(QString::asprintf("TP.CM_EndOfMsgACK PGN:%05x Message size:%4d", p, b(2) + 256 * b(3)));
                add(QString::asprintf("                      Number of packets:%4d", b(4)));
                break;
            case 32:
                add(QString::asprintf("TP.CM_BAM %d:%d PGN:%05x", b(2) + 256 * b(3), b(4), p));
                break;
            case 255:
                add(QString::asprintf("TP.Conn_Abort PGN:%05x Reason:%2d", p, b(2)));
                break;
            default:
                add(QString::asprintf("TP.CM Invalid control byte: %d", b(1)));
                break;
            }
        }
    } else if (m_pgn == PgnTpDt) {
        if (n != 8)
            add(QStringLiteral("TP.DT Invalid"));
        else
            add(QString::asprintf("TP.DT Seq Nr: %3d", b(1)));
    }
    if (m_flags & FlagErrorFrame) {
        add(QStringLiteral("Error frame"));
        m_firstDataLine = -1;
    } else {
        m_firstDataLine = m_lines.size();
        static const char digits[] = "0123456789abcdef";
        int byteLines = 0;
        for (int offset = 0; offset < n; offset += kBytesPerLine) {
            const int count = qMin(kBytesPerLine, n - offset);
            if (count == kBytesPerLine && byteLines == kMaxByteLines) {
                add(QStringLiteral("..."));
                break;
            }
            QString line(count * 3 - 1, QLatin1Char(' '));
            for (int i = 0; i < count; ++i) {
                const quint8 v = quint8(m_data.at(offset + i));
                line[i * 3] = QLatin1Char(digits[v >> 4]);
                line[i * 3 + 1] = QLatin1Char(digits[v & 0xF]);
            }
            add(line);
            ++byteLines;
        }
    }
    if (!m_annotation.isEmpty())
        add(m_annotation);
}

QString KyJ1939FrameData::getDataFormat(int line)
{
    render();
    return line >= 0 && line < m_lines.size() ? m_lines.at(line) : QString();
}

int KyJ1939FrameData::getNumberOfLinesToRender(int& firstDataLine)
{
    render();
    firstDataLine = m_firstDataLine;
    return m_lines.size();
}

int KyJ1939FrameData::getDataFormatMaxLength()
{
    render();
    return m_maxLength;
}

KySAEData* KyJ1939FrameData::clone()
{
    return new KyJ1939FrameData(m_id, m_data, m_flags, m_deviceTimeStamp, getTimeStampInUs(), m_annotation);
}
