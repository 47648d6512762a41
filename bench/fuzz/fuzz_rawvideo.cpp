// libFuzzer entry of the raw video data (".yrdata") and its reader: the
// input is the raw data file of a raw log, read the way the program reads
// it (open, every frame parsed, seeks, a clone's copy, recovery after an
// unclean end; see kyfuzzvideolog.h). Its index is the one a writer of
// these bytes would have left: a 64 x 48 raw index with one record per
// entry, found by walking the entries' heads from the file's header on (at
// most 64; a head whose length leads past the file still gets its record).

#include "kyfuzzvideolog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QtEndian>

namespace {

QByteArray indexFor(const QByteArray& raw)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(17);
    s << KyVideoYCaptureLog::MagicV2 << QStringLiteral("[YRAW], Pelkora video stream log 2.0") << QString()
      << qint32(1) << qint32(0x57415259) << qint32(25) << qint16(64) << qint16(48) << qint64(0) << qint64(0)
      << qint64(0) << qint64(0);
    // The header of the raw data file: magic, text, four reserved numbers
    // and the closed flag (the text's length as the file gives it).
    qint64 position = raw.size() >= 12 ? 12 + qint64(qFromBigEndian<quint32>(raw.constData() + 8)) + 36 : raw.size();
    if (position < 0 || position > raw.size())
        position = raw.size();
    for (int k = 0; k < 64 && position + 16 <= raw.size(); ++k) {
        s << qint64(k * 40000) << qint64(k * 40000) << qint32(25) << qint32(0) << qint8(0) << qint32(0) << qint8(0)
          << qint64(position);
        position += 16 + qint64(qFromLittleEndian<quint32>(raw.constData() + position));
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::coreApplicationOnce(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    const QByteArray raw = KyFuzz::bytes(data, size);
    const QString folder = KyFuzz::videoLogFolder();
    const QString logDataFile = folder + QStringLiteral("/raw.yrdata");
    KyFuzz::writeFile(folder + QStringLiteral("/raw.kyx"), indexFor(raw));
    KyFuzz::writeFile(logDataFile, raw);
    KyFuzz::exerciseVideoLog(logDataFile, folder + QStringLiteral("/rawcopy.yrdata"));
    return 0;
}
