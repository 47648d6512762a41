#ifndef KYGRAPHREALTIMEDISPATCHER_H
#define KYGRAPHREALTIMEDISPATCHER_H

#include "kygrapheventdispatcher.h"

class KyQueue;

// Feeds a curve with the live values of its signal source: a listener queue
// of the source, drained in the GUI thread DrainDelayMs after its
// dataAvailable() (queued), and, after a seek, the backtrace refilling the
// buffer from the front.
class KYGRAPH_EXPORT KyGraphRealtimeDispatcher : public KyGraphEventDispatcher
{
    Q_OBJECT
public:
    KyGraphRealtimeDispatcher(KyGraphPresenter* presenter, KySource* source);

    const QString getObjectText() override { return QStringLiteral("Graph Event Dispatcher"); }
    // Empties queue and buffer and takes the time origin anew.
    void reset() override;
    void clear() override;
    void createCurve(const QColor& color) override;
    KyPresenter::BacktraceResult handleBacktraceData(int index, KyData* data) override;

    // The queue signals when it turns non-empty; draining it a little later
    // takes a batch per wake-up instead of the few values a busy source put
    // in since the last one (at 10 kHz: every millisecond). Well inside the
    // time a full queue of a source takes to fill (1,000 values, 100 ms at
    // 10 kHz) and the graph's update time.
    static constexpr int DrainDelayMs = 10;

public slots:
    void onStartSeek();
    void onEndSeek();
    void onDataAvailable();

protected:
    ~KyGraphRealtimeDispatcher() override;

private:
    void onQueueSignalled();

    KyReference<KyQueue> m_queue;
    bool m_drainPending = false;
};

#endif // KYGRAPHREALTIMEDISPATCHER_H
