#ifndef KYGRAPHPRESENTER_H
#define KYGRAPHPRESENTER_H

#include "kygraph_global.h"
#include "kygraphsearchresultdispatcher.h"
#include "kygraphwidget.h"
#include "kygraphpresenterinterface.h"
#include "kymultisourcepresenter.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QColor>

#include <atomic>

class KyGraphAuxScaleWidget;
class KyGraphEventDispatcher;
class KyGraphScaleWidget;
class KyGraphSearchResultDispatcher;
class KyGraphWidget;
class KySession;
class KyTimer;
class QAction;
class QHBoxLayout;
class QwtPlot;
class QwtPlotGrid;
class QwtPlotItem;

// The graph presenter: plots decoded signal values of its signal sources
// against time, one dispatcher (buffer and curve) per source, in real-time
// mode (live from the listener queues) or overview mode (the whole session
// from its overview data files). Owns the plot window and its axes, keeps the
// per-signal settings, follows the project's states and paces repaints.
//
// Files: kygraphpresenter.cpp (life, pacing, states), _axes.cpp (axes,
// colours, per-curve operations), _persistence.cpp (project file),
// _search.cpp (search-result curve, pixmap and PDF export).
//
// GUI thread, except requestRefresh and maximumNumberOfSamples (any thread)
// and handleBacktraceData (the project's backtrace thread).
class KYGRAPH_EXPORT KyGraphPresenter : public KyMultiSourcePresenter, public KyGraphPresenterInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGraphPresenterInterface)
    Q_PROPERTY(int graphMode READ graphMode WRITE setGraphMode)
    Q_PROPERTY(QStringList graphModeList READ graphModeList)
    Q_PROPERTY(int maximumNumberOfSamples READ maximumNumberOfSamples WRITE setMaximumNumberOfSamples)
    Q_PROPERTY(int updateTime READ updateTime WRITE setUpdateTime)
    Q_PROPERTY(int maxTimeRange READ maxTimeRangeInMs WRITE setMaxTimeRangeInMs)
    Q_PROPERTY(bool maxTimeRangeVisible READ maxTimeRangeVisible)
    Q_PROPERTY(int colorTheme READ colorTheme WRITE setColorTheme)
    Q_PROPERTY(QStringList colorThemeList READ colorThemeList)
    Q_PROPERTY(bool showLegend READ showLegend WRITE setShowLegend)
    Q_PROPERTY(bool showYAxis READ showYAxis WRITE setShowYAxis)
    Q_PROPERTY(bool groupYAxis READ groupYAxis WRITE setGroupYAxis)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize)
public:
    enum GraphMode { RealtimeMode = 0, OverviewMode = 1 };
    // Object id under which the search-result curve keeps its settings.
    static constexpr qint64 SearchResultId = -1;

    // parent: the presenter that opens this graph for its signals, or null.
    KyGraphPresenter(KyProject* project, KyPresenter* parent, const QList<KyReference<KySource>>& sources);

    const QString getObjectText() override { return formatObjectText("Graph"); }
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    // The window content: the additional axes and the plot side by side.
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    void clear() override;
    void reconnectSourceSignal() override;
    QList<KyReference<KyComponent>> getRelatedComponentList() const override;

    // --- KyGraphPresenterInterface -----------------------------------------
    void setTimeRange(qint64 startInUs, qint64 endInUs) override;
    QPixmap renderToPixmap(int size, QRect& canvasRect) override;
    void showSearchResults(QList<KySearchMatch> matches) override;

    // --- Properties ---------------------------------------------------------
    int graphMode() const { return m_graphMode; }
    void setGraphMode(int mode);
    static QStringList graphModeList();
    // Samples each buffer keeps (any thread).
    int maximumNumberOfSamples() const { return m_maximumNumberOfSamples.load(std::memory_order_relaxed); }
    void setMaximumNumberOfSamples(int n);
    int updateTime() const { return m_updateTime; }
    void setUpdateTime(int ms);
    int maxTimeRangeInMs() const { return int(m_maxTimeRange / 1000); }
    void setMaxTimeRangeInMs(int ms);
    qint64 maxTimeRangeInUs() const { return m_maxTimeRange; }
    bool maxTimeRangeVisible() const { return m_graphMode == RealtimeMode; }
    int colorTheme() const { return m_colorTheme; }
    void setColorTheme(int theme);
    static QStringList colorThemeList();
    bool showLegend() const { return m_showLegend; }
    bool showYAxis() const { return m_showYAxis; }
    bool groupYAxis() const { return m_groupYAxis; }
    bool followCursor() const { return m_followCursor; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double points);

    // The plot the curves attach to; null while no window exists.
    QwtPlot* getPlot() const;
    KyGraphWidget* getGraphWidget() const { return m_graphWidget; }
    QWidget* getPresenterWidget() const { return m_presenterWidget; }
    // The dispatcher of source, or null.
    KyReference<KyGraphEventDispatcher> getDispatcher(KySource* source) const;
    // Dispatchers in source-list order (those that exist).
    QList<KyReference<KyGraphEventDispatcher>> dispatchersInOrder() const;
    KyReference<KyGraphSearchResultDispatcher> getSearchResultDispatcher() const { return m_searchResultDispatcher; }
    const QList<KyGraphAuxScaleWidget*>& auxiliaryAxes() const { return m_auxiliaryAxes; }
    int mainAxisSignalCount() const { return m_mainAxisSignalCount; }
    QHash<QString, QString> signalSettings(qint64 objectId) const { return m_signalSettings.value(objectId); }
    QColor searchResultColor() const { return m_searchResultColor; }

    // Any thread: asks the GUI thread for one repaint. Only one request is
    // pending at a time (queueRefreshSignal reaches onRefreshSignal queued).
    void requestRefresh();
    // Gives the widget the time window for t (µs on the project clock);
    // whether the widget repainted. False without a widget.
    bool updateTimeWindow(qint64 t);

    // Newest sample time and the largest step seen while Armed, in µs; the
    // time axis follows them.
    qint64 currentTimeInUs() const { return m_currentTimeInUs; }
    qint64 timeStepInUs() const { return m_timeStepInUs; }
    void setCurrentTimeInUs(qint64 t) { m_currentTimeInUs = t; }
    void setTimeStepInUs(qint64 t) { m_timeStepInUs = t; }
    qint64 sessionStartInUs() const { return m_sessionStartInUs; }
    qint64 sessionEndInUs() const { return m_sessionEndInUs; }
    QTimer* updateTimer() { return &m_updateTimer; }

    // --- Per-curve operations of the plot widget ----------------------------
    KyReference<KyGraphEventDispatcher> getDispatcherForCurve(const QwtPlotItem* item) const;
    QColor getCurveColor(const QwtPlotItem* item) const;
    QColor getSignalColor(KySource* source) const;
    void setCurveColor(const QwtPlotItem* item, const QColor& color);
    double getCurveMinimum(const QwtPlotItem* item) const;
    double getCurveMaximum(const QwtPlotItem* item) const;
    void setCurveMinimum(const QwtPlotItem* item, double value);
    void setCurveMaximum(const QwtPlotItem* item, double value);
    void setCurveDefaultRange(const QwtPlotItem* item);
    bool isKalmanFilterEnabled(const QwtPlotItem* item) const;
    void setKalmanFilterEnabled(const QwtPlotItem* item, bool on);
    QHash<QString, QString> getCurveSettings(const QwtPlotItem* item) const;
    void setCurveSettings(const QwtPlotItem* item, const QHash<QString, QString>& settings);
    bool isShowingDataMarkers(const QwtPlotItem* item) const;
    void setShowDataMarkers(const QwtPlotItem* item, bool on);
    bool isSearchResultCurve(const QwtPlotItem* item) const;
    void updateCurveVisibility(const QwtPlotItem* item, bool on);
    void adjustVerticalRange(const QString& axisKey);
    void alignAuxiliaryAxes();
    void updateAuxiliaryAxisMargins();

signals:
    void queueRefreshSignal();

public slots:
    void refresh() override;
    void setShowLegend(bool on);
    void setShowYAxis(bool on);
    void setGroupYAxis(bool on);
    void setFollowCursor(bool on);
    void resetDefaultMaxMinForAxis();
    void adjustVerticalRangeForAxis();
    void clearSearchResultCurve();
    void onPresenterWidgetDestroyed();
    void onUpdateTimeout();
    void onComponentRemoved(KyComponent* component);
    void onDeleteMe(KyComponent* component);
    void onStateChange(KyProject::State previous, KyProject::State state);
    void onExportToPDFAction();
    void onDataSelected(KySource* source, KyData* data);
    void onClearSelection();
    void onSessionChanged(KySession* session);
    void onRegenerateOverviewData();
    void onChangeSignalRange(QString axisKey, double minimumDelta, double maximumDelta, double zMinimumDelta,
                             double zMaximumDelta);
    void onSearchResultPlotChangeSignalRange(QString axisKey, double minimumDelta, double maximumDelta,
                                             double zMinimumDelta, double zMaximumDelta);
    void onBreakRecord(qint64 timeInUs);
    void onRefreshSignal();

protected:
    ~KyGraphPresenter() override;
    void setup() override;
    void reset() override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;
    KyReference<KySource> loadSource(QDomElement& element) override;
    void saveSource(KyReference<KySource> source, QDomDocument& document, QDomElement& element) override;

private:
    void rebuildPlot();
    QColor pickSignalColor(KySource* source, int& paletteIndex);
    void applyColorTheme();
    void applyFontSize();
    void setupSearchResultAxis();
    void stopUpdateTimer();
    qint64 elapsedTimeInUs() const;
    void readSessionTimes();
    KyGraphScaleWidget* axisForKey(const QString& key) const;
    void leftAxisBounds(double& lower, double& upper) const;
    void storeRange(qint64 id, KyGraphEventDispatcher* d);

    // Read by the backtrace thread while the GUI thread is not changing it
    // (reset stops that thread first).
    QHash<KySource*, KyReference<KyGraphEventDispatcher>> m_dispatchers;
    KyReference<KyGraphSearchResultDispatcher> m_searchResultDispatcher;
    QColor m_searchResultColor = Qt::lightGray;
    QHash<qint64, QHash<QString, QString>> m_signalSettings;
    QSet<QString> m_usedColors;
    int m_graphMode = RealtimeMode;
    bool m_overviewSuspended = false;
    QPointer<KyGraphWidget> m_graphWidget;
    QPointer<QWidget> m_presenterWidget;
    QHBoxLayout* m_layout = nullptr; // owned by m_presenterWidget
    QList<KyGraphAuxScaleWidget*> m_auxiliaryAxes; // children of m_presenterWidget
    int m_mainAxisSignalCount = 0;
    qint64 m_maxTimeRange = 10000000;
    qint64 m_currentTimeInUs = 0;
    qint64 m_sessionStartInUs = 0;
    qint64 m_sessionEndInUs = 0;
    qint64 m_timeStepInUs = 0;
    std::atomic<int> m_maximumNumberOfSamples{1000};
    int m_updateTime = 40;
    qint64 m_nextUpdateInUs = 0;
    KyReference<KyTimer> m_updateClock;
    int m_refreshFlags = 0;
    std::atomic<int> m_refreshQueued{0};
    QTimer m_updateTimer;
    QTimer m_regenerateTimer;
    QAction* m_exportToPdfAction = nullptr;
    QAction* m_regenerateOverviewAction = nullptr;
    QwtPlotGrid* m_grid = nullptr; // owned by the plot
    int m_colorTheme = 0;
    bool m_showLegend = true;
    bool m_showYAxis = true;
    bool m_groupYAxis = true;
    bool m_followCursor = true;
    double m_fontSize = 7.5;
    QList<KyReference<KyComponent>> m_relatedPresenters;
};

#endif // KYGRAPHPRESENTER_H
