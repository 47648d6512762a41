// KySocketDataFormat: data records and hex dumps of the socket data records,
// on whichever thread saves, reads or renders a record.
#include "kysocketdataformat.h"

#include "kyhexdump.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>

namespace KySocketDataFormat {

void appendLine(QStringList& lines, int& longest, const QString& line)
{
    lines.append(line);
    longest = qMax(longest, line.size());
}

void writeDataRecord(QDataStream& data, const QHostAddress& first, const QHostAddress& second,
                     const QByteArray& payload)
{
    data << qint32(payload.size()) << first << second;
    data.writeRawData(payload.constData(), payload.size());
}

bool readDataRecord(QDataStream& data, qint64 dataPosition, qint32 indexSize, const char* prefix,
                    QHostAddress& first, QHostAddress& second, QByteArray& payload)
{
    QIODevice* device = data.device();
    if (!device || (device->pos() != dataPosition && !device->seek(dataPosition))) {
        qCWarning(kyEthernet).noquote().nospace() << prefix << "Failed to in packet data file";
        return false;
    }
    // A read past the end of an earlier record must not spoil this one.
    data.resetStatus();
    qint32 size = 0;
    data >> size;
    if (data.status() != QDataStream::Ok) {
        qCWarning(kyEthernet).noquote().nospace() << prefix << "Packet data record cut short at " << dataPosition;
        return false;
    }
    if (size != indexSize) {
        qCWarning(kyEthernet).noquote().nospace()
            << prefix << "Packet data length don't math, log file probably corrupt " << size << " " << indexSize;
        return false;
    }
    data >> first >> second;
    // The size is checked before anything is allocated for it: a corrupt log
    // must not make the reader ask for gigabytes.
    const qint64 room = size <= UncheckedPayload ? qint64(UncheckedPayload)
                        : device->isSequential()  ? qint64(MaxSequentialPayload)
                                                  : device->size() - device->pos();
    if (data.status() != QDataStream::Ok || size < 0 || size > room) {
        qCWarning(kyEthernet).noquote().nospace()
            << prefix << "Packet data record of " << size << " bytes does not fit the data file at " << dataPosition;
        return false;
    }
    QByteArray bytes(size, Qt::Uninitialized);
    if (data.readRawData(bytes.data(), size) != size) {
        qCWarning(kyEthernet).noquote().nospace() << prefix << "Packet data record cut short at " << dataPosition;
        return false;
    }
    payload = bytes;
    return true;
}

void appendHexDump(QStringList& lines, int& longest, const QByteArray& payload)
{
    for (const QString& line : kyHexDumpLines(payload))
        appendLine(lines, longest, line);
}

QByteArray bytesFromScriptList(const QVariantList& list)
{
    QByteArray bytes(list.size(), Qt::Uninitialized);
    for (int i = 0; i < list.size(); ++i)
        bytes[i] = char(quint8(list.at(i).toInt()));
    return bytes;
}

} // namespace KySocketDataFormat
