#ifndef KYGRAPHSCALEWIDGET_H
#define KYGRAPHSCALEWIDGET_H

#include "kygraph_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

class KyGraphPresenter;
class KyGraphWidget;
class QAction;

// A value scale of a graph: its title names its signals in their colours
// and the unit; dragging it with the left button shifts the range, the wheel
// zooms it, its menu offers the axis switches. Changes are reported with
// changeSignalRange, keyed by the axis key.
//
// The main scale is the graph widget's left axis: its range is the plot's
// left-axis default interval. GUI thread.
class KYGRAPH_EXPORT KyGraphScaleWidget : public QwtScaleWidget
{
    Q_OBJECT
public:
    KyGraphScaleWidget(KyGraphPresenter* presenter, QwtScaleDraw::Alignment alignment, QWidget* parent);

    virtual void range(double& lower, double& upper) const;
    virtual void setRange(double lower, double upper);
    virtual void shiftRange(double lowerDelta, double upperDelta, double scaleLower, double scaleUpper);

    QString axisKey() const { return m_axisKey; }
    void setAxisKey(const QString& key);
    QString unit() const { return m_unit; }
    void setUnit(const QString& unit);
    void addSignalLabel(const QString& name, const QString& color);
    void setSignalLabel(const QString& name, const QString& color);
    void removeSignalLabel(const QString& name, const QString& color);
    void clearSignalLabels();
    const QList<QPair<QString, QString>>& signalLabels() const { return m_labels; }
    bool showAxisSignals() const { return m_showAxisSignals; }
    // The rich text the title shows (names escaped: they come from database
    // files).
    QString titleText() const;
    void setTitleFont(const QFont& font);
    // The division of [lower, upper]: base 10, at most 8 major and 5 minor
    // steps.
    static QwtScaleDiv divisionOf(double lower, double upper);

signals:
    void showHorizontalCursor(double pos);
    void clearHorizontalCursor();
    void changeSignalRange(QString axis_key, double minimum_delta, double maximum_delta, double z_minimum_delta,
                           double z_maximum_delta);
    void resetDefaultMaxMinForAxis();
    void adjustVerticalRangeForAxis();

public slots:
    void onCustomContextMenuRequested(QPoint pos);
    void setShowAxisSignals(bool b);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The widget's own map: its division over its scale's pixel span.
    QwtScaleMap widgetScaleMap() const;
    KyGraphWidget* graph() const;
    void rebuildTitle();

    KyGraphPresenter* m_presenter; // not owned
    QString m_axisKey;
    QString m_unit;
    QList<QPair<QString, QString>> m_labels;
    bool m_showAxisSignals = true;
    bool m_dragging = false;
    double m_pressValue = 0;
    QwtScaleMap m_scaleMap;
    QwtScaleMap m_canvasMap;
    QwtScaleDiv m_pressDiv{ 0.0, 0.0 };
    QTimer m_repaintTimer;
    QFont m_titleFont;
    QAction* m_showLabelsAction;
    QAction* m_showLegendAction;
    QAction* m_showYAxisAction;
    QAction* m_groupYAxisAction;
};

// The scale draw of an additional axis: the main scale's length.
class KYGRAPH_EXPORT KyGraphScaleDraw : public QwtScaleDraw
{
public:
    explicit KyGraphScaleDraw(KyGraphScaleWidget* mainScale) : m_mainScale(mainScale) {}
    KyGraphScaleWidget* mainScale() const { return m_mainScale; }

private:
    KyGraphScaleWidget* m_mainScale; // not owned
};

// An additional value axis beside the plot, for signals of another unit or
// range: its own range [lower, upper] mapped onto the main axis, so a tick
// sits where the curves of its signals have that value. Counts its visible
// curves and hides itself when none is shown. GUI thread.
class KYGRAPH_EXPORT KyGraphAuxScaleWidget : public KyGraphScaleWidget
{
    Q_OBJECT
public:
    KyGraphAuxScaleWidget(KyGraphPresenter* presenter, KyGraphWidget* plot, KyGraphScaleWidget* mainScale,
                          double lower, double upper, const QString& axisKey, QWidget* parent = nullptr);

    void range(double& lower, double& upper) const override;
    void setRange(double lower, double upper) override;
    void shiftRange(double lowerDelta, double upperDelta, double scaleLower, double scaleUpper) override;

    void curveShown();
    void curveHidden();
    int visibleCount() const { return m_visibleCount; }
    // The plot's current left-axis scale [lower, upper]: show the matching
    // part of this axis's range.
    void fitToPlotWindow(double lower, double upper);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void realign();

    QPointer<KyGraphWidget> m_plot;
    KyGraphScaleWidget* m_mainScale; // not owned; the plot's
    double m_rangeLower;
    double m_rangeUpper;
    QString m_axisKeyCopy;
    int m_visibleCount = 1;
};

#endif // KYGRAPHSCALEWIDGET_H
