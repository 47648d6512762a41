#ifndef KYGRAPHWIDGET_H
#define KYGRAPHWIDGET_H

#include "kygraph_global.h"
#include "kygraphoverlaywidget.h"
#include "kyreference.h"

#include <QtCore/QPointer>
#include <QtCore/QStack>

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_draw.h>

class KyGraphBookmarksPlot;
class KyGraphEventDispatcher;
class KyGraphPresenter;
class KyGraphScaleWidget;
class QAction;
class QMenu;

// Time labels of the bottom axis, the cursors and the tracker: hours,
// minutes, seconds, milliseconds and microseconds of a time in µs. A negative
// time is the label of its absolute value with "-" in front.
class KYGRAPH_EXPORT KyTimeScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
    static QString timeLabel(double timeInUs);
};

// The zoomer of the graph: zoom rectangles stay inside the time limits
// [timeMinimum, timeMaximum] (µs); no keyboard zooming.
class KYGRAPH_EXPORT KyPlotZoomer : public QwtPlotZoomer
{
    Q_OBJECT
public:
    explicit KyPlotZoomer(QWidget* canvas);
    double timeMinimum = 0;
    double timeMaximum = 1000.0;
    void zoom(const QRectF& rect) override;
    using QwtPlotZoomer::zoom;
    // Replaces stack and index; with rescale the axes follow and zoomed() is
    // emitted when the visible rectangle changed. Returns whether it changed
    // (fuzzy comparison). An empty stack is not set.
    bool setStack(const QStack<QRectF>& stack, int index, bool rescale);

protected:
    void widgetKeyPressEvent(QKeyEvent*) override {}
    QwtText trackerTextF(const QPointF& pos) const override;
    void rescale() override;

private:
    bool m_suppressRescale = false;
};

// The panner of the graph: the bottom axis stays inside the time limits.
class KYGRAPH_EXPORT KyPlotPanner : public QwtPlotPanner
{
    Q_OBJECT
public:
    explicit KyPlotPanner(QWidget* canvas);
    double timeMinimum = 0;
    double timeMaximum = 1000.0;

public slots:
    void moveCanvas(int dx, int dy) override;
};

// A legend whose entries report a context-menu request with their item info.
class KYGRAPH_EXPORT KyGraphLegend : public QwtLegend
{
    Q_OBJECT
public:
    using QwtLegend::QwtLegend;

signals:
    void entryContextMenuRequested(const QVariant& itemInfo);

protected:
    QWidget* createWidget(const QwtLegendData& data) const override;
};

// The plot of a graph presenter: time (µs) along the bottom axis, plotted
// values along the left axis (a KyGraphScaleWidget). Zoom by rectangle, wheel
// and double click, pan with the middle button, cursors, hover box and play
// position on the overlay, legend, canvas and legend menus with their curve
// dialogs. The presenter drives its time window, value range, theme and font.
//
// Stand-ins for what Qwt 6.1 lacks: a QwtPlotCanvas (BackingStore,
// ImmediatePaint) instead of an OpenGL canvas; the left KyGraphScaleWidget is
// laid over the plot's own left axis widget (which keeps the layout's room
// and is hidden); the widget keeps the left-axis default interval itself.
// GUI thread.
class KYGRAPH_EXPORT KyGraphWidget : public QwtPlot
{
    Q_OBJECT
public:
    KyGraphWidget(KyGraphPresenter* presenter, QWidget* parent = nullptr);
    ~KyGraphWidget() override;

    KyGraphPresenter* presenter() const { return m_presenter; }
    KyGraphOverlayWidget* overlay() const { return m_overlay; }
    KyGraphScaleWidget* mainScaleWidget() const { return m_mainScale; }
    KyPlotZoomer* zoomer() const { return m_zoomer; }
    KyPlotPanner* panner() const { return m_panner; }
    KyGraphBookmarksPlot* bookmarks() const { return m_bookmarks; }
    QwtLegend* legend() const { return m_legend; }
    QFont axisFont() const { return m_axisFont; }
    bool interpolate() const { return m_interpolate; }
    bool isDraggingPosition() const { return m_draggingPosition; }
    QwtPlotItem* currentCurve() const { return m_currentCurve; }
    void setCurrentCurve(QwtPlotItem* item) { m_currentCurve = item; }

    // Left-axis default interval: the full value range of the left axis.
    double leftAxisDefaultLower() const { return m_defaultLower; }
    double leftAxisDefaultUpper() const { return m_defaultUpper; }
    void setLeftAxisDefaultInterval(double lower, double upper);
    // Default interval and left axis scale together.
    void setLeftAxisRange(double lower, double upper);

    bool updateRealtimeView(qint64 now, double start, double end, double minimum, double maximum, double step);
    bool updateOverviewView(qint64 now, double start, double end, double minimum, double maximum, double step);
    void setValueRange(double minimum, double maximum);
    void zoomToTimeRange(double start, double end);
    void shiftValueRanges(double minimumDelta, double maximumDelta, double zoomMinimumDelta, double zoomMaximumDelta);
    void setLegendVisible(bool on);
    void setCurveVisible(QwtPlotItem* curve, bool visible);
    void showSelectedData(qint64 timeInUs);
    void clearSelectedData();
    void setAxisFontSize(double points);
    void setColorTheme(const QColor& picker, const QColor& cursor, const QColor& hover, const QColor& position);
    void setPlayPosition(qint64 timeInUs);
    QRect overlayDeviceRect() const;

    // The curve point within 3 pixels of a canvas position.
    struct Hit
    {
        QPointF point;
        double value = 0;
        int flags = 0;
        KyReference<KyGraphEventDispatcher> dispatcher;
    };
    bool findCurvePoint(const QPoint& pos, Hit& hit) const;

    // The canvas menu for a canvas position (the caller runs and deletes
    // it); hit receives the curve under pos, if any.
    QMenu* buildCanvasMenu(const QPoint& pos, Hit& hit);
    // What the chosen action of that menu does beyond its own connection.
    void handleCanvasMenuChoice(QMenu* menu, QAction* chosen, const Hit& hit);
    // The legend menu of a curve; null when the item info names none.
    QMenu* buildLegendMenu(const QVariant& itemInfo);

    // Actions by their text (zoom, cursors, curve commands ...).
    QAction* action(const QString& text) const;
    QList<QAction*> curveActions() const { return m_curveActions; }

    void replot() override;
    // Replots since construction (pacing figures).
    quint64 replotCount() const { return m_replotCount; }

public slots:
    void onZoomed(const QRectF& rect);
    void onPanned(int dx, int dy);
    void onZoomSelection();
    void onZoomOut();
    void zoomDefault();
    void onInterpolateActionToggled(bool on);
    void onHorizontalCursorActionToggled(bool on);
    void onVerticalCursorActionToggled(bool on);
    void legendChecked(const QVariant& itemInfo, bool on);
    void onLegendCustomContextMenuRequested(const QVariant& itemInfo);
    void onAdjustMinimumValue();
    void onAdjustMaximumValue();
    void onDefaultMinMaxValue();
    void onChangeLineColor();
    void onShowDataMarkersToggled(bool on);
    void onEnableKalmanFilterToggled(bool on);
    void onKalmanFilterSettings();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void updateLayout() override;

private:
    void createActions();
    bool canvasMousePress(QMouseEvent* event);
    bool canvasMouseRelease(QMouseEvent* event);
    bool canvasMouseMove(QMouseEvent* event);
    bool canvasWheel(QWheelEvent* event);
    void refreshOverlay();
    void syncMainScale();
    void adjustValue(bool maximum);

    KyGraphPresenter* m_presenter; // not owned; owns this widget's parent
    QFont m_axisFont;
    KyPlotZoomer* m_zoomer = nullptr;
    KyPlotPanner* m_panner = nullptr;
    KyGraphOverlayWidget* m_overlay = nullptr;
    KyGraphBookmarksPlot* m_bookmarks = nullptr;
    KyGraphScaleWidget* m_mainScale = nullptr;
    QPointer<KyGraphLegend> m_legend;
    QwtPlotItem* m_currentCurve = nullptr;
    bool m_interpolate = false;
    bool m_draggingPosition = false;
    double m_defaultLower = 0;
    double m_defaultUpper = 1000.0;
    QList<QAction*> m_curveActions;
    quint64 m_replotCount = 0;
};

#endif // KYGRAPHWIDGET_H
