/*
 * Implements the classic CAN record and the text helpers that the CAN FD record uses too. read and
 * save move a record between a stream and its fixed 33-byte layout. The column getters render
 * their text through cachedText, and the frame's error and status flags decide whether the
 * identifier and data columns show the plain values or a message.
 */
#include "kycanframedata.h"

#include "kycanframeformat_p.h"
#include "kycanframeqdata.h"
#include "kysource.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>

#include <cstring>

using namespace KyCANFrameFormat;

// ---- helpers shared with KyCANFDFrameData ----

QString KyCANFrameFormat::flagsText(quint32 flags, bool canFd)
{
    // Nine fixed positions, 0 to 8, which the code below overwrites one by one, so the column
    // keeps its width whatever flags are set. An acknowledged remote frame on classic CAN gives
    // "Tx -R--- ".
    QString text = QStringLiteral("   ----- ");
    // data() detaches the string from the read-only literal, which makes writing through c
    // possible.
    QChar* c = text.data();
    if (flags & FlagTxAck) {
        c[0] = QLatin1Char('T');
        c[1] = QLatin1Char('x');
    }
    if ((flags & FlagHwOverrun) && (flags & FlagSwOverrun)) {
        c[2] = QLatin1Char('*');
        c[3] = QLatin1Char('X');
    } else if (flags & FlagHwOverrun) {
        c[2] = QLatin1Char('*');
        c[3] = QLatin1Char('H');
    } else if (flags & FlagSwOverrun) {
        c[2] = QLatin1Char('*');
        c[3] = QLatin1Char('S');
    }
    // Position 4 is shared: on a CAN FD frame with FlagBRS the B wins and a remote flag is not
    // shown.
    if (canFd && (flags & FlagBRS))
        c[4] = QLatin1Char('B');
    else if (flags & FlagRemote)
        c[4] = QLatin1Char('R');
    if (flags & FlagWakeUp)
        c[5] = QLatin1Char('W');
    if (canFd && (flags & FlagFDF))
        c[6] = QLatin1Char('F');
    if (flags & FlagNERR)
        c[7] = QLatin1Char('N');
    if (flags & FlagErrorMask)
        c[8] = QLatin1Char('E');
    return text;
}

QString KyCANFrameFormat::statusText(quint32 id, const uchar* data)
{
    // Reads data[0] to data[3] without a length check, so the caller must pass at least four
    // bytes; the records pass their whole zero-filled payload array. The last number is stored low
    // byte first: bytes 2 and 1 give 2 + 256 * 1 = 258.
    if (id == 256) {
        return QStringLiteral("TXErr: S %1 T %2 RC %3")
            .arg(uint(data[0]))
            .arg(uint(data[1]))
            .arg(uint(data[2]) + 256u * uint(data[3]));
    }
    // Both identifiers share one table, and only the first payload byte selects the text; a value
    // of 9 gives "Unknown error: 9".
    if (id == 257 || id == 258) {
        switch (data[0]) {
        case 1: return QStringLiteral("Normal Operation/Bus On");
        case 2: return QStringLiteral("Conf. mode/Bus Off");
        case 3: return QStringLiteral("Error: TX passive mode");
        case 4: return QStringLiteral("Error: RX passive mode");
        case 5: return QStringLiteral("Error: TX warning");
        case 6: return QStringLiteral("Error: RX warning");
        case 7: return QStringLiteral("Error: Bus Off");
        case 8: return QStringLiteral("Error frame/Invalid message");
        default: return QStringLiteral("Unknown error: ") + QString::number(uint(data[0]));
        }
    }
    return QStringLiteral("Unknown error frame");
}

QString KyCANFrameFormat::idText(quint32 id, quint32 flags)
{
    // Padded to eight lower-case hex digits: an extended identifier 0x123 becomes "00000123x".
    QString text = QString::asprintf("%08x", id);
    if (flags & FlagExtended)
        text += QLatin1Char('x');
    return text;
}

QString KyCANFrameFormat::dlcText(uint length)
{
    // Shows the payload length in bytes, right-aligned to four characters.
    return QString::asprintf("%4d", int(length));
}

// ---- KyCANFrameData ----

KyCANFrameData::KyCANFrameData(uint id, const uchar* data, uint length, uint flags,
                               qint64 deviceTimeStampInUs, qint64 timeStampInUs)
    : KyBusFrameData(id, data, length, flags, deviceTimeStampInUs, timeStampInUs)
{
    m_statisticData = isStatistic(m_id, m_flags);
}

KyCANFrameData::~KyCANFrameData() = default;

KyCANFrameData* KyCANFrameData::read(QDataStream& stream)
{
    const RecordHead h = readHead(stream);
    // Checked before the payload is read, because the constructor would cut the length without a
    // warning.
    if (h.length > MaxLength) {
        qWarning().noquote().nospace()
            << "KyCANFrameData::read" << ": Invalid size on can frame: " << h.length;
        return nullptr;
    }
    uchar payload[MaxLength] = {};
    // The file holds MaxLength payload bytes even for a shorter frame; reading just h.length of
    // them would leave the stream in the middle of the record.
    stream.readRawData(reinterpret_cast<char*>(payload), int(MaxLength));
    return new KyCANFrameData(h.id, payload, h.length, h.flags, h.deviceTime, h.time);
}

void KyCANFrameData::save(QDataStream& stream, qint64 recordStartTimeInUs)
{
    // One write per record: the layout is built in place.
    uchar buf[33];
    // writeRawData does no byte swapping, so the stream's byte order is handed to writeHead, which
    // lays out the first 25 bytes.
    writeHead(buf, {m_timeStamp - recordStartTimeInUs, m_deviceTimeStamp, m_flags, m_id, m_length},
              stream.byteOrder() == QDataStream::BigEndian);
    // The buffer has 8 bytes left after the head, so its size must grow along with MaxLength.
    std::memcpy(buf + 25, m_data, MaxLength);
    stream.writeRawData(reinterpret_cast<const char*>(buf), int(sizeof(buf)));
}

quint64 KyCANFrameData::getTypeID() const
{
    return KyTypeId::CANFrame;
}

QObject* KyCANFrameData::createQData()
{
    return new KyCANFrameQData(this);
}

QString KyCANFrameData::getFlagsFormat()
{
    // false keeps the B and F marks, which belong to CAN FD, out of the text.
    return cachedText(m_flagsText, [this] { return flagsText(m_flags, false); });
}

QString KyCANFrameData::getTimeFormat()
{
    // Renders the device's time stamp; m_timeStamp is shown by getApplicationTimeFormat.
    return cachedText(m_timeText, [this] { return KyTimerBase::formatTime(m_deviceTimeStamp); });
}

// Error frames: "Status" for a driver status report, otherwise empty.
QString KyCANFrameData::getIDFormat()
{
    return cachedText(m_idText, [this] {
        if (!(m_flags & FlagErrorFrame))
            return idText(m_id, m_flags);
        return (m_flags & FlagStatus) ? QStringLiteral("Status") : QString();
    });
}

QString KyCANFrameData::getDLCFormat()
{
    return cachedText(m_lengthText, [this] { return dlcText(m_length); });
}

QString KyCANFrameData::getDataFormat(int line)
{
    // The column has a single line here, so every index gets the same text.
    Q_UNUSED(line);
    return cachedText(m_dataText, [this] {
        if (!(m_flags & FlagErrorFrame))
            return hexBytes(m_data, int(m_length));
        // FlagStatus counts only together with FlagErrorFrame; on an ordinary frame the payload is
        // shown as hex.
        if (m_flags & FlagStatus)
            return statusText(m_id, m_data);
        return QStringLiteral("Error frame");
    });
}

int KyCANFrameData::getNumberOfLinesToRender(int& extra)
{
    extra = 0;
    return 1;
}

int KyCANFrameData::getDataFormatMaxLength()
{
    // A constant, so asking for the width does not render the text.
    return 42;
}

KySAEData* KyCANFrameData::clone()
{
    // Goes through the constructor, so the copy starts with empty text caches and with zeroes past
    // m_length.
    return new KyCANFrameData(m_id, m_data, m_length, m_flags, m_deviceTimeStamp, m_timeStamp);
}
