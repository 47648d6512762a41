#ifndef KYTESTVIDEOLOG_H
#define KYTESTVIDEOLOG_H

// Reads back what a video log holds, frame by frame, as the replay does:
// the tests of the capture paths compare it with what the camera sent.
// Header only; the tests that include it link kyvidcapture.

#include "kyiplimagedata.h"
#include "kyreference.h"
#include "kyvideocapturethread.h"
#include "kyvideologhost.h"
#include "kyvideoycapturelog.h"
#include "kyvideosource.h"

#include <QtCore/QDebug>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <opencv2/core.hpp>

// The log's messages, kept for a failure report.
class KyTestVideoReadHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString& text) override { lines << text; }
    int getVideoSyncDelayInMs() const override { return 0; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
    QStringList lines;
};

struct KyTestRecordedFrame
{
    QByteArray bytes; // the picture's pixels, as KyIplImageData::toByteArray gives them
    cv::Mat image;
    uint flags = 0;
    qint64 stamp = 0; // device time stamp, µs after the capture start
    bool filler() const
    {
        return (flags & KyVideoCaptureThread::FillerFrameFlags) == KyVideoCaptureThread::FillerFrameFlags;
    }
};

// The frames of a log; indexFrames, when given, receives the frame count of
// its index. Empty (and the log's messages as a warning) when it does not
// open.
inline QList<KyTestRecordedFrame> kyTestReadVideoLog(const QString& logDataFile, qint64* indexFrames = nullptr)
{
    QList<KyTestRecordedFrame> frames;
    KyTestVideoReadHost host;
    KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, logDataFile, QIODevice::ReadOnly));
    if (!log->isOpen()) {
        qWarning() << host.lines;
        return frames;
    }
    if (indexFrames)
        *indexFrames = log->getFrameCount();
    KyReference<KyIplImageData> f(new KyIplImageData());
    // An encoded log decodes on grab; readFrame takes the decoded picture.
    while ((log->isRAWVideo() || log->getVideoCapture()->grab()) && log->readFrame(f, false)) {
        KyTestRecordedFrame r;
        r.bytes = f->toByteArray();
        r.image = f->getMatImage().clone();
        r.flags = f->getFrameFlags();
        r.stamp = f->getDeviceTimeStampInUs();
        frames << r;
    }
    return frames;
}

// What ffprobe prints (errors only besides), trimmed; empty when it fails.
inline QString kyTestFfprobeText(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{"-v", "error"} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Messages, aborts and ready signals of a source, collected on the thread of
// the context object given to watch.
struct KyTestVideoSourceWatch
{
    QStringList lines;
    int aborts = 0;
    int ready = 0;
    void watch(KyVideoSource* s, QObject* context)
    {
        QObject::connect(s, &KyComponent::newLogMessage, context, [this](const QString& m) { lines << m; });
        QObject::connect(s, &KyDataSource::abort, context, [this] { ++aborts; });
        QObject::connect(s, &KyDataSource::ready, context, [this] { ++ready; });
    }
};

#endif // KYTESTVIDEOLOG_H
