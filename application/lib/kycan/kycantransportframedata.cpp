// Common part of the J1939 and ISO-TP records: comparison, script array and
// trace columns. Rendered on the GUI thread.
#include "kycantransportframedata.h"

#include "kyframeformat.h"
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
    return KyFrameFormat::cachedText(m_flagsText, [this] {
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
        return text;
    });
}

QString KyCANTransportFrameData::getTimeFormat()
{
    return KyFrameFormat::cachedText(m_timeText, [this] { return KyTimerBase::formatTimeInMs(m_deviceTimeStamp); });
}

QString KyCANTransportFrameData::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText, [&] {
        return KyFrameFormat::applicationTimeText(getTimeStampInUs(), source);
    });
}

QString KyCANTransportFrameData::getIDFormat()
{
    return KyFrameFormat::cachedText(m_idText, [this] {
        QString text = QString::asprintf("%08lx", static_cast<unsigned long>(m_id));
        if (m_flags & FlagExtendedId)
            text += QLatin1Char('x');
        return text;
    });
}

QString KyCANTransportFrameData::getDLCFormat()
{
    return KyFrameFormat::cachedText(m_dlcText, [this] { return QString::asprintf("%4d", m_data.size()); });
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
        const int n = m_data.size();
        for (int offset = 0, fullLines = 0; offset < n; offset += kBytesPerLine) {
            const int count = qMin(kBytesPerLine, n - offset);
            if (count == kBytesPerLine && fullLines == kMaxFullLines) {
                addLine(QStringLiteral("..."));
                break;
            }
            addLine(KyFrameFormat::hexBytes(reinterpret_cast<const uchar*>(m_data.constData()) + offset, count));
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
