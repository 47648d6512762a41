// Common part of the J1939 and ISO-TP records: comparison, script array and
// trace columns. Rendered on the GUI thread.
#include "kycantransportframedata.h"

#include "kysource.h"
#include "kytimerbase.h"

#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

namespace {

constexpr int kBytesPerLine = 16;
constexpr int kMaxFullLines = 10;

} // namespace

KyCANTransportFrameData::KyCANTransportFrameData(quint32 id, const QByteArray& data, quint32 flags,
                                                 qint64 deviceTimeStampInUs, qint64 timeStampInUs,
                                                 const QString& annotation)
    : KySAEData(timeStampInUs),
      m_id(id),
      m_data(data),
      m_flags(flags),
      m_deviceTimeStamp(deviceTimeStampInUs),
      m_annotation(annotation)
{
}

KyCANTransportFrameData::~KyCANTransportFrameData() = default;

bool KyCANTransportFrameData::equals(KyData* other)
{
    // One type id per subclass, so the same id means the same class.
    if (!other || other->getTypeID() != getTypeID())
        return false;
    auto* o = static_cast<KyCANTransportFrameData*>(other);
    return o->getTimeStampInUs() == getTimeStampInUs() && o->m_deviceTimeStamp == m_deviceTimeStamp
        && o->m_id == m_id && o->m_flags == m_flags && o->m_data == m_data;
}

QScriptValue KyCANTransportFrameData::toScriptValue(QScriptEngine* engine)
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

QString KyCANTransportFrameData::getFlagsFormat()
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

QString KyCANTransportFrameData::getTimeFormat()
{
    if (m_timeText.isEmpty())
        m_timeText = KyTimerBase::formatTimeInMs(m_deviceTimeStamp);
    return m_timeText;
}

QString KyCANTransportFrameData::getApplicationTimeFormat(KySource* source)
{
    if (m_applicationTimeText.isEmpty()) {
        const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
        m_applicationTimeText = KyTimerBase::formatTime(getTimeStampInUs() - offset);
    }
    return m_applicationTimeText;
}

QString KyCANTransportFrameData::getIDFormat()
{
    if (m_idText.isEmpty()) {
        m_idText = QString::asprintf("%08lx", static_cast<unsigned long>(m_id));
        if (m_flags & FlagExtendedId)
            m_idText += QLatin1Char('x');
    }
    return m_idText;
}

QString KyCANTransportFrameData::getDLCFormat()
{
    if (m_dlcText.isEmpty())
        m_dlcText = QString::asprintf("%4d", m_data.size());
    return m_dlcText;
}

void KyCANTransportFrameData::addLine(const QString& line)
{
    m_lines << line;
    m_maxLength = qMax(m_maxLength, line.size());
}

void KyCANTransportFrameData::render()
{
    if (m_rendered)
        return;
    m_rendered = true;
    renderHeader();
    if (m_flags & FlagErrorFrame) {
        addLine(QStringLiteral("Error frame"));
        m_firstDataLine = -1;
    } else {
        m_firstDataLine = m_lines.size();
        static const char digits[] = "0123456789abcdef";
        const int n = m_data.size();
        for (int offset = 0, fullLines = 0; offset < n; offset += kBytesPerLine) {
            const int count = qMin(kBytesPerLine, n - offset);
            if (count == kBytesPerLine && fullLines == kMaxFullLines) {
                addLine(QStringLiteral("..."));
                break;
            }
            QString line(count * 3 - 1, QLatin1Char(' '));
            for (int i = 0; i < count; ++i) {
                const quint8 v = quint8(m_data.at(offset + i));
                line[i * 3] = QLatin1Char(digits[v >> 4]);
                line[i * 3 + 1] = QLatin1Char(digits[v & 0xF]);
            }
            addLine(line);
            if (count == kBytesPerLine)
                ++fullLines;
        }
    }
    if (!m_annotation.isEmpty())
        addLine(m_annotation);
}

QString KyCANTransportFrameData::getDataFormat(int line)
{
    render();
    return line >= 0 && line < m_lines.size() ? m_lines.at(line) : QString();
}

int KyCANTransportFrameData::getNumberOfLinesToRender(int& firstDataLine)
{
    render();
    firstDataLine = m_firstDataLine;
    return m_lines.size();
}

int KyCANTransportFrameData::getDataFormatMaxLength()
{
    render();
    return m_maxLength;
}
