#ifndef KYGRAPHPRESENTER_H
#define KYGRAPHPRESENTER_H

#include "kygraph_global.h"
#include "kymultisourcepresenter.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <atomic>

#include <qwt_plot.h>

class KyGraphEventDispatcher;

// The graph presenter: plots decoded signal values of its signal sources
// against time, one dispatcher (and curve) per source. This is the part the
// dispatchers rely on: the sample limit, the axis grouping switch, the
// coalesced repaint request, the plot and the dispatchers themselves; the
// graph widget, axes, settings and persistence build on it.
//
// GUI thread, except requestRefresh (any thread), maximumNumberOfSamples
// (any thread) and handleBacktraceData (the project's backtrace thread).
class KYGRAPH_EXPORT KyGraphPresenter : public KyMultiSourcePresenter
{
    Q_OBJECT
public:
    enum GraphMode { RealtimeMode = 0, OverviewMode = 1 };

    // parent: the presenter that opens this graph for its signals, or null.
    KyGraphPresenter(KyProject* project, KyPresenter* parent, const QList<KyReference<KySource>>& sources);

    const QString getObjectText() override { return formatObjectText("Graph"); }
    QIcon getIcon() override;
    // A plain QwtPlot for now; the caller takes it.
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override { return nullptr; }

    // Samples each buffer keeps (any thread).
    int maximumNumberOfSamples() const { return m_maximumNumberOfSamples.load(std::memory_order_relaxed); }
    void setMaximumNumberOfSamples(int n) { m_maximumNumberOfSamples.store(n, std::memory_order_relaxed); }
    bool groupYAxis() const { return m_groupYAxis; }
    void setGroupYAxis(bool on) { m_groupYAxis = on; }
    int graphMode() const { return m_graphMode; }
    // Rebuilds the dispatchers when the mode changes.
    void setGraphMode(int mode);

    // The plot the curves attach to; null while no window exists.
    QwtPlot* getPlot() const { return m_plot; }
    // The dispatcher of source, or null.
    KyReference<KyGraphEventDispatcher> getDispatcher(KySource* source) const;

    // Any thread: asks the GUI thread for one repaint. Only one request is
    // pending at a time (queueRefreshSignal reaches onRefreshSignal queued).
    void requestRefresh();

    // Newest sample time and the largest step seen while Armed, in µs from
    // the buffers' time origin; the time axis follows them.
    qint64 currentTimeInUs() const { return m_currentTimeInUs; }
    qint64 timeStepInUs() const { return m_timeStepInUs; }
    void setCurrentTimeInUs(qint64 t) { m_currentTimeInUs = t; }
    void setTimeStepInUs(qint64 t) { m_timeStepInUs = t; }

signals:
    void queueRefreshSignal();

public slots:
    // Replots the plot when there is one.
    void refresh() override;
    void onRefreshSignal();

protected:
    ~KyGraphPresenter() override;
    void setup() override;
    void reset() override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;

private slots:
    void onPlotDestroyed();

private:
    void createCurves();

    // Read by the backtrace thread while the GUI thread is not changing it
    // (reset stops that thread first).
    QHash<KySource*, KyReference<KyGraphEventDispatcher>> m_dispatchers;
    std::atomic<int> m_maximumNumberOfSamples{1000};
    std::atomic<int> m_refreshQueued{0};
    bool m_groupYAxis = true;
    int m_graphMode = RealtimeMode;
    qint64 m_currentTimeInUs = 0;
    qint64 m_timeStepInUs = 0;
    QPointer<QwtPlot> m_plot;
};

#endif // KYGRAPHPRESENTER_H
