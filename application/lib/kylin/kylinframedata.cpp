#include "kylinframedata.h"

#include "kyframeformat.h"
#include "kylinframeqdata.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QIODevice>

#include <cstring>

using namespace KyFrameFormat;

Q_LOGGING_CATEGORY(kyLin, "pelkora.lin", QtWarningMsg)

namespace {

constexpr int RecordSize = 30;

} // namespace

KyLINFrameData::KyLINFrameData(quint8 id, const quint8* data, quint32 length, quint32 flags,
                               qint64 deviceTimeStampInUs, qint64 timeStampInUs)
    : KyBusFrameData(id, data, length, flags, deviceTimeStampInUs, timeStampInUs)
{
}

KyLINFrameData::~KyLINFrameData() = default;

KyLINFrameData* KyLINFrameData::read(QDataStream& stream)
{
    quint8 buf[RecordSize] = {};
    if (!readRecord(stream, buf, RecordSize))
        return nullptr;
    const bool be = stream.byteOrder() == QDataStream::BigEndian;
    const quint8* p = buf;
    const qint64 time = take<qint64>(p, be);
    const qint64 deviceTime = take<qint64>(p, be);
    const quint32 flags = take<quint32>(p, be);
    const quint8 id = *p++;
    const quint8 length = *p++;
    if (length > MaxLength) {
        qWarning().noquote().nospace() << "KyLINFrameData::read" << ": Invalid size on lin frame: " << length;
        return nullptr;
    }
    return new KyLINFrameData(id, p, length, flags, deviceTime, time);
}

void KyLINFrameData::save(QDataStream& stream, qint64 baseTimeInUs)
{
    quint8 buf[RecordSize];
    const bool be = stream.byteOrder() == QDataStream::BigEndian;
    quint8* p = buf;
    put<qint64>(p, m_timeStamp - baseTimeInUs, be);
    put<qint64>(p, m_deviceTimeStamp, be);
    put<quint32>(p, m_flags, be);
    *p++ = quint8(m_id);
    *p++ = quint8(m_length);
    std::memcpy(p, m_data, MaxLength);
    stream.writeRawData(reinterpret_cast<const char*>(buf), RecordSize);
}

quint64 KyLINFrameData::getTypeID() const
{
    return KyTypeId::LINFrame;
}

QObject* KyLINFrameData::createQData()
{
    return new KyLINFrameQData(this);
}

QString KyLINFrameData::getFlagsFormat()
{
    return cachedText(m_flagsText, [this] {
        QString t = QStringLiteral("  ------");
        if (m_flags & (FlagSlaveResponse | FlagTransmitted))
            t[0] = QLatin1Char('T');
        if (m_flags & FlagHardwareOverrun) {
            t[1] = QLatin1Char('*');
            t[2] = QLatin1Char('H');
        }
        if (m_flags & FlagSoftwareOverrun) {
            t[1] = QLatin1Char('*');
            t[2] = QLatin1Char('S');
        }
        if (m_flags & FlagParityError)
            t[3] = QLatin1Char('P');
        if (m_flags & FlagChecksumError)
            t[4] = QLatin1Char('C');
        if (m_flags & FlagNoData)
            t[5] = QLatin1Char('N');
        if (m_flags & FlagBitError)
            t[6] = QLatin1Char('B');
        if (m_flags & FlagWakeUp)
            t[7] = QLatin1Char('W');
        if (m_flags & FlagSyncError)
            t[1] = QLatin1Char('s');
        return t;
    });
}

QString KyLINFrameData::getTimeFormat()
{
    return cachedText(m_timeText, [this] { return KyTimerBase::formatTimeInMs(m_deviceTimeStamp); });
}

QString KyLINFrameData::getIDFormat()
{
    return cachedText(m_idText, [this] { return QString::asprintf("ID%02x", uint(m_id)); });
}

QString KyLINFrameData::getDLCFormat()
{
    return cachedText(m_lengthText, [this] { return QString::asprintf("%1d", int(m_length)); });
}

QString KyLINFrameData::getDataFormat(int)
{
    return cachedText(m_dataText, [this] { return hexBytes(m_data, int(qMin<quint32>(m_length, MaxLength))); });
}

int KyLINFrameData::getNumberOfLinesToRender(int& firstDataLine)
{
    firstDataLine = 0;
    return 1;
}

int KyLINFrameData::getDataFormatMaxLength()
{
    return 24;
}

KySAEData* KyLINFrameData::clone()
{
    return new KyLINFrameData(m_id, m_data, m_length, m_flags, m_deviceTimeStamp, m_timeStamp);
}

void KyLINFrameData::setSAEData(const QByteArray& bytes)
{
    const int n = qMin(int(quint8(bytes.size())), int(MaxLength));
    setPayload(m_data, bytes.constData(), size_t(n));
}
