// libFuzzer entry of the WAV logs as the sound source reads them: the input
// after byte 0 is a sound log's file. Its end is found as a session's logs
// are checked (checkAndRecoverLogFile), and it is played as the audio output
// pulls it: the playback device reads the header, takes its format and is
// read to its end in pieces of the output's buffer, resampled at the ratio
// byte 0 picks (1, 0.5 or 2: speed 1, 2 or 0.5); a time range of it is
// cloned as a session clone copies it.
//
// Oracle (__builtin_trap): the end time is not negative; every read gives
// no more than asked; the playback comes to its end, having delivered no
// more than the file's frames at that ratio (with the resampler's tail); a
// clone is never longer than the file's data.
//
// One QCoreApplication and one sound source (for its log checks), made
// once; the log and the clone are scratch files rewritten per input.

#include "kyfuzzsupport.h"
#include "kylogdatafile.h"
#include "kysoundfileinput.h"
#include "kysoundsource.h"
#include "kywavheader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

namespace {

struct Fixture
{
    QCoreApplication* app = nullptr;
    QTemporaryDir dir{QStringLiteral("/dev/shm/kyfuzz-wavheader-XXXXXX")};
    KyReference<KySoundSource> source;
    KyReference<KyLogDataFile> log;
    KyReference<KyLogDataFile> clone;
};

Fixture* fixture = nullptr;

constexpr int OutputBufferBytes = 16384; // what the playback asks the output for

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::silenceOnce();
    fixture = new Fixture;
    fixture->app = new QCoreApplication(*argc, *argv);
    if (!fixture->dir.isValid())
        qFatal("no scratch folder");
    KyFuzz::removeAtExit(fixture->dir.path());
    fixture->source = new KySoundSource(nullptr);
    fixture->log = new KyLogDataFile(nullptr, nullptr, fixture->source.data(), 0);
    fixture->log->setProjectDirectory(fixture->dir.path());
    fixture->log->setObjectID(1);
    fixture->log->setSuffix(QStringLiteral("wav"));
    fixture->clone = new KyLogDataFile(nullptr, nullptr, fixture->source.data(), 0);
    fixture->clone->setProjectDirectory(fixture->dir.path());
    fixture->clone->setObjectID(2);
    fixture->clone->setSuffix(QStringLiteral("wav"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const double ratios[] = {1.0, 0.5, 2.0, 1.0};
    const double ratio = ratios[data[0] & 0x3];
    const QString path = fixture->log->getPathAndFileName();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("no scratch file");
        file.write(reinterpret_cast<const char*>(data) + 1, qint64(size - 1));
    }

    qint64 endTime = -1;
    if (fixture->source->checkAndRecoverLogFile(fixture->log.data(), endTime) && endTime < 0)
        __builtin_trap();

    KySoundFileInput device(path, nullptr);
    if (device.open(QIODevice::ReadOnly)) {
        KyWavHeader header;
        if (header.read(device)) {
            const QAudioFormat format = header.format();
            device.setAudioFormat(format);
            device.setRatio(ratio);
            const qint64 frame = qint64(format.sampleSize() / 8) * format.channelCount();
            if (frame <= 0 || !device.seek(KyWavHeader::headerLength()))
                __builtin_trap();
            const qint64 frames = header.dataLength() / frame;
            // The resampler's tail and its rounding: a few blocks of frames.
            const qint64 most = (qint64(double(frames) * ratio) + 4096) * frame;
            QByteArray buffer(OutputBufferBytes, Qt::Uninitialized);
            qint64 delivered = 0;
            // Every read but the last delivers something, so a playback
            // that never ends runs past the most it may deliver.
            for (;;) {
                const qint64 n = device.read(buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                if (n > buffer.size())
                    __builtin_trap();
                delivered += n;
                if (delivered > most)
                    __builtin_trap();
            }
        }
    }
    device.close();

    // A range reaching past the end of the data.
    if (fixture->source->cloneLogData(fixture->log.data(), fixture->clone.data(), 0, qint64(1) << 40)) {
        const qint64 data = qMax<qint64>(0, qint64(size) - 1 - KyWavHeader::headerLength());
        if (QFileInfo(fixture->clone->getPathAndFileName()).size() > KyWavHeader::headerLength() + data)
            __builtin_trap();
    }
    QFile::remove(fixture->clone->getPathAndFileName());
    return 0;
}
