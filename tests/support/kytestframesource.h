#ifndef KYTESTFRAMESOURCE_H
#define KYTESTFRAMESOURCE_H

// A data source for presenter tests that hands out given records the way a
// video source does: dispatch() puts a record on every listener queue (as
// the capture or playback thread would, from any thread), seekTo() moves the
// current position inside startSeek()/endSeek(), getData(0) answers the
// record at the position, and emitFPS() sends the once-a-second frame rate.
// The project's state is the project's: drive it with KyTestProject.
//
//     KyReference<KyTestFrameSource> source(new KyTestFrameSource);
//     source->dispatch(frame);          // what a capture thread does
//     source->seekTo(otherFrame);       // a seek in Idle or Pause
//
// It records nothing and plays nothing back.

#include "kydatasource.h"
#include "kyreference.h"

#include <QtCore/QMutex>

class KyTestFrameSource : public KyDataSource
{
    Q_OBJECT
public:
    // queueCapacity: records each listener queue holds (KyDataSource's).
    explicit KyTestFrameSource(quint64 objectId = 31, int queueCapacity = 1000);

    // True when every listener queue took the record.
    bool dispatch(KyReference<KyData> record);
    // startSeek(), the new current record, endSeek().
    void seekTo(KyReference<KyData> record);
    void setCurrent(KyReference<KyData> record);
    void emitFPS(int fps) { emit currentFPS(fps); }

    const QString getObjectText() override { return QStringLiteral("Test frames"); }
    QIcon getIcon() override;
    QString getDisplayText() const override { return QStringLiteral("Camera test"); }
    KyReference<KyData> getData(int index) override;
    QString getScriptParameters() override { return QStringLiteral("(time,frame)"); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }
    bool prepare(KyTimerBase*) override { return true; }
    bool breakRecord(KyLogDataFile*, qint64) override { return false; }
    bool play(PlaybackMode, KyTimerBase*, KyLogDataFile*) override { return false; }
    void stop() override {}
    void waitForIdle() override {}
    bool isIdle() const override { return true; }
    bool startSearch(KySourceSearchFilter::SearchType, bool, KyLogDataFile*, const QString&) override { return false; }
    bool checkAndRecoverLogFile(KyLogDataFile*, qint64&) override { return false; }
    bool cloneLogData(KyLogDataFile*, KyLogDataFile*, qint64, qint64) override { return false; }
    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("test-frames"); }

signals:
    void currentFPS(int fps);

protected:
    ~KyTestFrameSource() override;

private:
    mutable QMutex m_mutex;
    KyReference<KyData> m_current;
};

#endif // KYTESTFRAMESOURCE_H
