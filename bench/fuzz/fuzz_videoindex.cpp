// libFuzzer entry of the video index (".kyx"): the input is the index file
// of a log as it lies beside its video, read the way the program reads it
// (open, every frame, seeks, a clone's copy, recovery after an unclean
// end; see kyfuzzvideolog.h). Beside it lies a small raw data file of three
// 64 x 48 frames, so that an index whose header says "[YRAW]" reaches the
// raw frames; an encoded index has no video beside it (the video is not
// this entry's input), so only its index-only readers run.

#include "kyfuzzvideolog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QtEndian>

namespace {

// A raw data file of three frames: its header, then three entries of the
// writer's form (16-byte image head and the rows).
QByteArray rawDataFile()
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(17);
    s << KyVideoYCaptureLog::RawMagic << QStringLiteral("[YRAWDATA], Pelkora video RAW data 1.0") << qint64(0)
      << qint64(0) << qint64(0) << qint64(0) << qint32(1);
    for (int k = 0; k < 3; ++k) {
        const quint32 rows = 64 * 3 * 48;
        uchar head[16] = {};
        qToLittleEndian<quint32>(16 + rows, head);
        qToLittleEndian<quint32>(rows, head + 4);
        s.writeRawData(reinterpret_cast<const char*>(head), 16);
        uchar image[16] = {};
        qToLittleEndian<quint32>(64, image);
        qToLittleEndian<quint32>(48, image + 4);
        qToLittleEndian<quint32>(16, image + 8); // CV_8UC3
        qToLittleEndian<quint32>(64 * 3, image + 12);
        s.writeRawData(reinterpret_cast<const char*>(image), 16);
        s.writeRawData(QByteArray(int(rows), char(40 * k)).constData(), int(rows));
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
    static const QByteArray raw = rawDataFile();
    const QString folder = KyFuzz::videoLogFolder();
    // The video itself is missing: no decoder runs.
    const QString logDataFile = folder + QStringLiteral("/log.mkv");
    KyFuzz::writeFile(folder + QStringLiteral("/log.kyx"), KyFuzz::bytes(data, size));
    KyFuzz::writeFile(folder + QStringLiteral("/log.yrdata"), raw);
    KyFuzz::exerciseVideoLog(logDataFile, folder + QStringLiteral("/copy.mkv"));
    return 0;
}
