#ifndef KYCANTRACEPRESENTER_H
#define KYCANTRACEPRESENTER_H

#include "kytrace_global.h"
#include "kysinglesourcepresenter.h"

#include <QtCore/QPointer>
#include <QtCore/QVector>

class KyCANTracePresenterDescriptor;
#include "kycantracewidget.h"
#include "kyqueue.h"
class KyQueue;
#include "kysource.h"

// The CAN trace: a rolling list of the newest frames (at most Capacity) of
// one CAN source, oldest first, shown by a KyCANTraceWidget with the newest
// at the bottom. Frames come from a listener queue of the source, drained in
// the GUI thread; while no view exists drained frames are dropped. A seek
// empties the list and refills it from the source's data before the new
// position. Statistics records are never kept.
//
// GUI thread.
class KYTRACE_EXPORT KyCANTracePresenter : public KySingleSourcePresenter
{
    Q_OBJECT
public:
    static constexpr int Capacity = 4000;

    KyCANTracePresenter(KyProject* project, const KyReference<KySource>& source);

    static KyCANTracePresenterDescriptor* descriptor();

    // The kept frames, oldest first: frameAt(0) is the oldest.
    int frameCount() const { return m_count; }
    KyData* frameAt(int index) const { return m_ring[(m_head + index) % Capacity].data(); }
    bool isSeeking() const { return m_seeking; }
    KyCANTraceWidget* getWidget() const { return m_view; }
    KyQueue* getQueue() const { return m_queue.data(); }

    // --- KyComponent / KyPresenter -------------------------------------------
    const QString getObjectText() override;
    QIcon getIcon() override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void clear() override;

public slots:
    // Empties the list, then fills it again from the source's data before
    // its position, and repaints.
    void refresh() override;
    // Drains the listener queue (queued from the source's threads).
    void onDataAvailable();
    void onPresenterWidgetDestroyed();
    void onStartSeek();
    void onEndSeek();

protected:
    ~KyCANTracePresenter() override;

    void setup() override;
    void reset() override;

private:
    void backfill();
    // Appends at the newest end, dropping the oldest beyond Capacity; only
    // while a view exists.
    void appendFrame(KyData* data);
    void prependFrame(KyData* data);
    void clearFrames();
    void requestRepaint();

    KyReference<KyQueue> m_queue;
    // The source the queue was taken from (released to it again).
    KyReference<KySource> m_boundSource;
    QPointer<KyCANTraceWidget> m_view;
    // Ring of Capacity slots; m_count frames from m_head on, oldest first.
    QVector<KyReference<KyData>> m_ring;
    int m_head = 0;
    int m_count = 0;
    bool m_seeking = false;
};

#endif // KYCANTRACEPRESENTER_H
