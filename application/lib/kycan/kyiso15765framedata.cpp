#include "kyiso15765framedata.h"

#include "kyiso15765frameqdata.h"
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

// Data lines of 16 bytes; after ten full lines the rest is "..." when it
// would fill another whole line.
constexpr int kBytesPerLine = 16;
constexpr int kFullLines = 10;

} // namespace

KyISO15765FrameData* KyISO15765FrameData::fromFrame(int addressMode, quint32 id, const QByteArray& data,
                                                    quint32 flags, qint64 deviceTimeStampInUs,
                                                    qint64 timeStampInUs, const QString& annotation)
{
    const bool withAddressByte = addressMode == Extended || addressMode == Mixed;
    const quint8 addressByte = withAddressByte ? byteAt(data, 0) : 0;
    const int pci = byteAt(data, withAddressByte ? 1 : 0) >> 4;
    return new KyISO15765FrameData(addressMode, id, addressByte, pci, data, flags, deviceTimeStampInUs,
                                   timeStampInUs, annotation);
}

KyISO15765FrameData* KyISO15765FrameData::message(int addressMode, quint32 id, int pci, const QByteArray& data,
                                                  quint32 flags, qint64 deviceTimeStampInUs,
                                                  qint64 timeStampInUs, const QString& annotation)
{
    return new KyISO15765FrameData(addressMode, id, 0, pci, data, flags, deviceTimeStampInUs, timeStampInUs,
                                   annotation);
}

KyISO15765FrameData::KyISO15765FrameData(int addressMode, quint32 id, quint8 addressByte, int pci,
                                         const QByteArray& data, quint32 flags, qint64 deviceTimeStampInUs,
                                         qint64 timeStampInUs, const QString& annotation)
    : KySAEData(timeStampInUs),
      m_id(id),
      m_addressByte(addressByte),
      m_pci(pci),
      m_data(data),
      m_flags(flags),
      m_deviceTimeStamp(deviceTimeStampInUs),
      m_annotation(annotation)
{
    deriveAddressing(addressMode);
}

KyISO15765FrameData::~KyISO15765FrameData() = default;

void KyISO15765FrameData::deriveAddressing(int addressMode)
{
    const quint8 idSa = quint8(m_id & 0xFF);
    const quint8 idTa = quint8((m_id >> 8) & 0xFF);
    const quint32 idKind = (m_id >> 16) & 0xFF;
    switch (addressMode) {
    case Normal:
        m_flags &= ~FlagAddressExtension;
        m_taType = -1;
        break;
    case Extended:
        m_ta = m_addressByte;
        m_hasAddressByte = true;
        m_flags &= ~FlagAddressExtension;
        m_taType = -1;
        break;
    case Fixed:
        m_sa = idSa;
        m_ta = idTa;
        m_addressByte = 0;
        m_flags &= ~FlagAddressExtension;
        m_taType = idKind == 0xDA ? 0 : idKind == 0xDB ? 1 : -1;
        break;
    case Mixed:
        m_flags |= FlagAddressExtension;
        m_hasAddressByte = true;
        if (!(m_flags & FlagExtendedId)) {
            m_taType = -1;
        } else {
            m_sa = idSa;
            m_ta = idTa;
            m_taType = idKind == 0xCE ? 0 : idKind == 0xCD ? 1 : -1;
        }
        break;
    default:
        break;
    }
}

quint64 KyISO15765FrameData::getTypeID() const
{
    return KyTypeId::ISO15765Frame;
}

bool KyISO15765FrameData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::ISO15765Frame)
        return false;
    auto* o = static_cast<KyISO15765FrameData*>(other);
    return o->getTimeStampInUs() == getTimeStampInUs() && o->m_deviceTimeStamp == m_deviceTimeStamp
        && o->m_id == m_id && o->m_flags == m_flags && o->m_data == m_data;
}

QScriptValue KyISO15765FrameData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(5);
    array.setProperty(0, QScriptValue(double(getTimeStampInUs())));
    array.setProperty(1, QScriptValue(double(m_deviceTimeStamp)));
    array.setProperty(2, QScriptValue(uint(m_flags)));
    array.setProperty(3, QScriptValue(uint(m_id)));
    QScriptValue bytes = engine->newArray(uint(m_data.size()));
    for (int i = 0; i < m_data.size(); ++i)
        bytes.setProperty(quint32(i), QScriptValue(uint(quint8(m_data.at(i)))));
    array.setProperty(4, bytes);
    return array;
}

QObject* KyISO15765FrameData::createQData()
{
    return new KyISO15765FrameQData(this);
}

QString KyISO15765FrameData::getFlagsFormat()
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

QString KyISO15765FrameData::getTimeFormat()
{
    if (m_timeText.isEmpty()) {
        const qint64 ms = m_deviceTimeStamp / 1000;
        m_timeText = QString::asprintf("%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60),
                                       int(ms / 1000 % 60), int(ms % 1000));
    }
    return m_timeText;
}

QString KyISO15765FrameData::getApplicationTimeFormat(KySource* source)
{
    if (m_applicationTimeText.isEmpty()) {
        const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
        m_applicationTimeText = KyTimerBase::formatTime(getTimeStampInUs() - offset);
    }
    return m_applicationTimeText;
}

QString KyISO15765FrameData::getIDFormat()
{
    if (m_idText.isEmpty()) {
        m_idText = QString::asprintf("%08lx", static_cast<unsigned long>(m_id));
        if (m_flags & FlagExtendedId)
            m_idText += QLatin1Char('x');
    }
    return m_idText;
}

QString KyISO15765FrameData::getDLCFormat()
{
    if (m_dlcText.isEmpty())
        m_dlcText = QString::asprintf("%4d", m_data.size());
    return m_dlcText;
}

void KyISO15765FrameData::render()
{
    if (m_rendered)
        return;
    m_rendered = true;
    const int n = m_data.size();
    const int first = m_hasAddressByte ? 1 : 0; // index of the PCI byte
    const auto b = [this](int i) { return byteAt(m_data, i); };
    // The PCI byte exists: at least 2 bytes with the address byte, 1 without.
    const bool pciPresent = m_hasAddressByte ? n >= 2 : n >= 1;
    QString ae;
    if (m_hasAddressByte && (m_flags & FlagAddressExtension) && n >= 1)
        ae = QString::asprintf(" - AE %02x", b(0));

    QString header;
    if (m_taType != -1)
        header = QString::asprintf(m_taType == 0 ? "PH SA %02x TA %02x " : "FN SA %02x TA %02x ", m_sa, m_ta);
    switch (m_pci) {
    case SingleFrame:
        header += QStringLiteral("Single Frame") + ae;
        if (pciPresent)
            header += QString::asprintf(" - Size %d", b(first) & 0x0F);
        break;
    case FirstFrame:
        header += QStringLiteral("First Frame") + ae;
        if (n >= 2)
            header += QString::asprintf(" - Size %d", ((b(first) & 0x0F) << 8) | b(first + 1));
        break;
    case ConsecutiveFrame:
        header += QStringLiteral("Consecutive Frame") + ae;
        if (pciPresent)
            header += QString::asprintf(" - Sequence Nr %d", b(first) & 0x0F);
        break;
    case FlowControl:
        header += QStringLiteral("Flow Control") + ae;
        if (n >= (m_hasAddressByte ? 4 : 3)) {
            if ((b(first) & 0x0F) == 1)
                header += QStringLiteral(" - WAIT");
            header += QString::asprintf(" - Block Size %d - Separation Time %d", b(first + 1), b(first + 2));
        }
        break;
    case Message:
        break;
    default:
        header = QString::asprintf("Invalid PCI: %d", m_pci);
        break;
    }
    const auto add = [this](const QString& line) {
        m_lines << line;
        m_maxLength = qMax(m_maxLength, line.size());
    };
    if (!header.isEmpty())
        add(header);
    if (m_flags & FlagErrorFrame) {
        add(QStringLiteral("Error frame"));
        m_firstDataLine = -1;
    } else {
        m_firstDataLine = m_lines.size();
        static const char digits[] = "0123456789abcdef";
        for (int offset = 0, full = 0; offset < n; offset += kBytesPerLine) {
            const int remaining = n - offset;
            if (full == kFullLines && remaining >= kBytesPerLine) {
                add(QStringLiteral("..."));
                break;
            }
            const int count = qMin(kBytesPerLine, remaining);
            QString line(count * 3 - 1, QLatin1Char(' '));
            for (int i = 0; i < count; ++i) {
                const quint8 v = quint8(m_data.at(offset + i));
                line[i * 3] = QLatin1Char(digits[v >> 4]);
                line[i * 3 + 1] = QLatin1Char(digits[v & 0xF]);
            }
            add(line);
            if (count == kBytesPerLine)
                ++full;
        }
    }
    if (!m_annotation.isEmpty())
        add(m_annotation);
}

QString KyISO15765FrameData::getDataFormat(int line)
{
    render();
    return line >= 0 && line < m_lines.size() ? m_lines.at(line) : QString();
}

int KyISO15765FrameData::getNumberOfLinesToRender(int& firstDataLine)
{
    render();
    firstDataLine = m_firstDataLine;
    return m_lines.size();
}

int KyISO15765FrameData::getDataFormatMaxLength()
{
    render();
    return m_maxLength;
}

KySAEData* KyISO15765FrameData::clone()
{
    // Mode -1 derives nothing: every field is copied as it is.
    auto* copy = new KyISO15765FrameData(-1, m_id, m_addressByte, m_pci, m_data, m_flags, m_deviceTimeStamp,
                                         getTimeStampInUs(), m_annotation);
    copy->m_sa = m_sa;
    copy->m_ta = m_ta;
    copy->m_taType = m_taType;
    copy->m_hasAddressByte = m_hasAddressByte;
    return copy;
}
