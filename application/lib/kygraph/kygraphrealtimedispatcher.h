#ifndef KYGRAPHREALTIMEDISPATCHER_H
#define KYGRAPHREALTIMEDISPATCHER_H

#include "kygrapheventdispatcher.h"

class KyQueue;

// Feeds a curve with the live values of its signal source: a listener queue
// of the source, drained in the GUI thread on its dataAvailable() (queued),
// and, after a seek, the backtrace refilling the buffer from the front.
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

public slots:
    void onStartSeek();
    void onEndSeek();
    void onDataAvailable();

protected:
    ~KyGraphRealtimeDispatcher() override;

private:
    KyReference<KyQueue> m_queue;
};

#endif // KYGRAPHREALTIMEDISPATCHER_H
