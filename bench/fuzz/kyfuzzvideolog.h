#ifndef KYFUZZVIDEOLOG_H
#define KYFUZZVIDEOLOG_H

// What the two video log entries share: a host without messages, a folder
// of this process for the log's files, and the readers of a log as the
// program runs them (open, read every frame, seek, copy a range, repair
// after an unclean end), each with the bounds the log promises checked.
// Fuzzer thread only.

#include "kyfuzzsupport.h"
#include "kyiplimagedata.h"
#include "kyvideologhost.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace KyFuzz {

class QuietVideoHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString&) override {}
    int getVideoSyncDelayInMs() const override { return syncDelayMs; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
    int syncDelayMs = 0;
};

inline QString videoLogFolder()
{
    static const QString folder = [] {
        const QString path = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
            + QStringLiteral("/kyfuzz-video-") + QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(path);
        KyFuzz::removeAtExit(path);
        return path;
    }();
    return folder;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A frame read from `log` keeps the bounds the log promises.
inline void checkFrame(KyVideoYCaptureLog* log, KyIplImageData* f)
{
    if (f->getFrameNumber() < 0 || f->getFrameNumber() >= log->getFrameCount())
        __builtin_trap();
    if (!KyVideoYCaptureLog::isLogTime(f->getDeviceTimeStampInUs()))
        __builtin_trap();
    const qint64 raw = qint64(f->getRAWBlock1().size()) + f->getRAWBlock2().size();
    if (raw > log->maxRawEntryBytes())
        __builtin_trap();
}

// The readers of the log beside `logDataFile` (the video's path; its index
// and raw data lie beside it), as playback, seek, clone and recovery run
// them.
inline void exerciseVideoLog(const QString& logDataFile, const QString& copyFile)
{
    QuietVideoHost host;
    qint64 end = 0;
    KyVideoYCaptureLog::indexEndTime(&host, logDataFile, &end);
    qint64 frames = 0;
    {
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, logDataFile, QIODevice::ReadOnly));
        if (log->isOpen()) {
            frames = log->getFrameCount();
            const qint64 size = QFileInfo(KyVideoYCaptureLog::indexFileName(logDataFile)).size();
            if (frames < 0 || frames * KYX_ENTRY_SIZE > size)
                __builtin_trap();
            KyReference<KyIplImageData> f(new KyIplImageData());
            qint64 read = 0;
            while (log->grab() && log->readFrame(f, false)) {
                checkFrame(log.data(), f.data());
                if (++read > frames)
                    __builtin_trap();
            }
            for (qint64 t : {qint64(0), end / 2, end, qint64(-1), KyVideoYCaptureLog::MaxTimeInUs}) {
                log->seek(t);
                if (log->getCurrentFrameIndex() < 0 || (frames > 0 && log->getCurrentFrameIndex() >= frames))
                    __builtin_trap();
                if (log->grab() && log->readFrame(f, false))
                    checkFrame(log.data(), f.data());
            }
            // A copy of the first half, as a clone makes it.
            KyReference<KyVideoYCaptureLog> copy(new KyVideoYCaptureLog(
                &host, copyFile, log->getFourcc(), log->getFPS(), log->getFrameSize(), QString(), 0,
                log->isRAWVideo() ? KyVideoYCaptureLog::RawVideo : KyVideoYCaptureLog::MetadataOnly));
            log->seek(0);
            log->writeMetadataTo(copy.data(), 0, end / 2);
            if (copy->getFrameCount() > frames)
                __builtin_trap();
            copy->close();
        }
    }
    // Recovery of the same log (it may cut the index); afterwards every
    // record still there can be read.
    KyVideoYCaptureLog::checkAndRecoverLogFile(&host, logDataFile);
    KyReference<KyVideoYCaptureLog> repaired(new KyVideoYCaptureLog(&host, logDataFile, QIODevice::ReadOnly));
    if (repaired->isOpen() && repaired->getFrameCount() > qMax<qint64>(frames, 0) && frames > 0)
        __builtin_trap();
}

} // namespace KyFuzz

#endif // KYFUZZVIDEOLOG_H
