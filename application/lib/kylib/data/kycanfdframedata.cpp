/*
 * Implements the CAN FD record: its fixed-size packet log form, the trace column texts and a data
 * column that wraps over several lines. read builds a new record from a stream and save writes the
 * same layout back, both leaving the head fields to shared helpers. The three data column getters
 * all go through buildDataLines first, so they may be called in any order.
 */
#include "kycanfdframedata.h"

#include "kycanfdframeqdata.h"
#include "kycanframeformat_p.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>

#include <cstring>

using namespace KyCANFrameFormat;

namespace {
constexpr int kBytesPerLine = 16;
constexpr int kRecordSize = 105;
constexpr int kTailSize = 64 + 16; // payload and the two reserved words
} // namespace

KyCANFDFrameData::KyCANFDFrameData(ulong id, const uchar* data, uint length, uint flags,
                                   qint64 deviceTimeStampInUs, qint64 timeStampInUs)
    : KyBusFrameData(quint32(id), data, length, flags, deviceTimeStampInUs, timeStampInUs)
{
    // Worked out once from the stored identifier and flags; a later setFlag changes m_flags but
    // not this marker.
    m_statisticData = isStatistic(m_id, m_flags);
}

KyCANFDFrameData::~KyCANFDFrameData() = default;

KyCANFDFrameData* KyCANFDFrameData::read(QDataStream& stream)
{
    const RecordHead h = readHead(stream);
    // The constructor would silently cut a longer length to 64, so such a record is refused here,
    // with only the head taken from the stream.
    if (h.length > MaxLength) {
        qWarning().noquote().nospace()
            << "KyCANFDFrameData::read" << ": Invalid size on canfd frame: " << h.length;
        return nullptr;
    }
    // Payload, then the two reserved words, which are ignored.
    uchar tail[kTailSize] = {};
    // All 80 bytes are read whatever h.length says, which leaves the stream at the next record.
    stream.readRawData(reinterpret_cast<char*>(tail), kTailSize);
    return new KyCANFDFrameData(h.id, tail, h.length, h.flags, h.deviceTime, h.time);
}

void KyCANFDFrameData::save(QDataStream& stream, qint64 recordStartTimeInUs)
{
    uchar buf[kRecordSize];
    writeHead(buf, {m_timeStamp - recordStartTimeInUs, m_deviceTimeStamp, m_flags, m_id, m_length},
              stream.byteOrder() == QDataStream::BigEndian);
    std::memcpy(buf + 25, m_data, MaxLength);
    // buf starts uninitialised, so the reserved words at 89 to 104 must be cleared or stray memory
    // would reach the file.
    std::memset(buf + 25 + MaxLength, 0, 16);
    stream.writeRawData(reinterpret_cast<const char*>(buf), kRecordSize);
}

quint64 KyCANFDFrameData::getTypeID() const
{
    return KyTypeId::CANFDFrame;
}

QObject* KyCANFDFrameData::createQData()
{
    return new KyCANFDFrameQData(this);
}

QString KyCANFDFrameData::getFlagsFormat()
{
    return cachedText(m_flagsText, [this] { return flagsText(m_flags, true); });
}

QString KyCANFDFrameData::getTimeFormat()
{
    return cachedText(m_timeText, [this] { return KyTimerBase::formatTimeInMs(m_deviceTimeStamp); });
}

// Error frames too get the identifier.
QString KyCANFDFrameData::getIDFormat()
{
    return cachedText(m_idText, [this] { return idText(m_id, m_flags); });
}

QString KyCANFDFrameData::getDLCFormat()
{
    return cachedText(m_lengthText, [this] { return dlcText(m_length); });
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
    // A flag is needed because an empty list is a valid result: a frame of length 0 without error
    // flags has no lines.
    m_dataLinesBuilt = true;
    if (m_flags & FlagErrorFrame) {
        if (m_flags & FlagStatus) {
            appendLine(statusText(m_id, m_data));
            return;
        }
        // No return here: the payload lines follow this text, unlike for a status report.
        appendLine(QStringLiteral("Error frame"));
    }
    const int n = int(m_length);
    // A length of 20 gives two lines, of 16 and 4 bytes.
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
