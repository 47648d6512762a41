// Texts shared by the bus frame records; called on whatever thread renders
// the record.
#include "kyframeformat.h"

#include "kysource.h"
#include "kytimerbase.h"

#include <QtCore/QDataStream>

QString KyFrameFormat::hexBytes(const uchar* data, int count)
{
    static const char digits[] = "0123456789abcdef";
    if (count <= 0)
        return QString();
    QString text(count * 3 - 1, QLatin1Char(' '));
    QChar* c = text.data();
    for (int i = 0; i < count; ++i) {
        c[i * 3] = QLatin1Char(digits[data[i] >> 4]);
        c[i * 3 + 1] = QLatin1Char(digits[data[i] & 0xF]);
    }
    return text;
}

QString KyFrameFormat::applicationTimeText(qint64 timeStampInUs, const KySource* source)
{
    const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
    return KyTimerBase::formatTime(timeStampInUs - offset);
}

bool KyFrameFormat::readRecord(QDataStream& stream, uchar* buf, int size)
{
    if (stream.atEnd())
        return false;
    if (stream.readRawData(reinterpret_cast<char*>(buf), size) != size) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}
