// One damaged entry of a raw video log the program's own writer wrote
// (KyVideoYCaptureLog in raw mode, frames given as images), as a bad sector
// or a torn write leaves it.
#ifndef KYTESTRAWDAMAGE_H
#define KYTESTRAWDAMAGE_H

#include "kyvideoycapturelog.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

enum class KyRawDamage {
    LengthWord,   // the entry's length word: 2^31 + 16, beyond the file's end
    WidthWord,    // the width word of the frame's own header (its first block)
    RecordOffset, // the data offset the index record names: 16 bytes on
};

// Damages the entry of index record `record` of the raw log beside
// `logDataFile`; false when the files are not as the writer leaves them.
inline bool kyDamageRawEntry(const QString& logDataFile, int record, KyRawDamage damage)
{
    QFile kyx(KyVideoYCaptureLog::indexFileName(logDataFile));
    if (!kyx.open(QIODevice::ReadWrite))
        return false;
    // Version 2 header: magic, two texts, closed flag, fourcc, rate, width,
    // height, start offset and three reserved values.
    QDataStream s(&kyx);
    s.setVersion(17);
    qint64 magic = 0, reserved = 0;
    QString text, args;
    qint32 value = 0;
    qint16 side = 0;
    s >> magic >> text >> args >> value >> value >> value >> side >> side >> reserved >> reserved >> reserved
        >> reserved;
    // Field 8 of the record: the entry's position in the raw data file.
    const qint64 field = kyx.pos() + qint64(record) * KYX_ENTRY_SIZE + 30;
    qint64 position = -1;
    if (s.status() != QDataStream::Ok || !kyx.seek(field))
        return false;
    s >> position;
    if (s.status() != QDataStream::Ok || position < 0)
        return false;
    if (damage == KyRawDamage::RecordOffset) {
        kyx.seek(field);
        s << position + 16;
        return s.status() == QDataStream::Ok;
    }
    QFile raw(KyVideoYCaptureLog::rawDataFileName(logDataFile));
    // The entry: its length (both blocks) and the second block's, little
    // endian, in a 16-byte head; then the frame's header block (width,
    // rows, type, row bytes) and its rows.
    const qint64 at = damage == KyRawDamage::LengthWord ? position : position + 16;
    uchar word[4];
    if (!raw.open(QIODevice::ReadWrite) || !raw.seek(at) || raw.read(reinterpret_cast<char*>(word), 4) != 4)
        return false;
    const quint32 was = qFromLittleEndian<quint32>(word);
    qToLittleEndian<quint32>(damage == KyRawDamage::LengthWord ? (quint32(1) << 31) + 16 : was | 0x10000, word);
    return raw.seek(at) && raw.write(reinterpret_cast<const char*>(word), 4) == 4;
}

#endif // KYTESTRAWDAMAGE_H
