#ifndef QWTPLOTLIGHTCURVE_H
#define QWTPLOTLIGHTCURVE_H

#include "kygraph_global.h"
#include "qwtsharedseriesstore.h"

#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtGui/QPen>

#include <qwt_plot_seriesitem.h>

// The graph's own light-weight curve item: one polyline through the ready
// display points of its series, reduced to at most four vertices per pixel
// column (KyGraphColumnReducer), optionally a 6 × 6 square at each visible
// sample, and a red circle at each hardware-overrun point. The series is
// shared (QwtSharedSeriesStore) with the dispatcher that fills it.
//
// Reports the run-time type of a Qwt curve (Rtti_PlotCurve). GUI thread
// (drawing also works into a QImage in any thread that owns the painter).
class KYGRAPH_EXPORT QwtPlotLightCurve : public QwtPlotSeriesItem, public QwtSharedSeriesStore<QPointF>
{
public:
    explicit QwtPlotLightCurve(const QString& title = QString());
    ~QwtPlotLightCurve() override;

    int rtti() const override;
    QwtGraphic legendIcon(int index, const QSizeF& size) const override;
    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                    int from, int to) const override;
    // Index of the sample nearest to pos (canvas pixels) with its distance
    // in *dist; -1 without plot or samples, or when every sample lies 1e5
    // pixels or more away.
    virtual int closestPoint(const QPoint& pos, double* dist = nullptr) const;

    // Emits legendChanged and itemChanged when the pen differs.
    void setPen(const QPen& pen);
    QPen pen() const { return m_pen; }
    void setBrush(const QBrush& brush) { m_brush = brush; }
    QBrush brush() const { return m_brush; }
    // Bits as QwtPlotCurve::LegendAttribute: 1 show line, 4 show brush.
    void setLegendAttributes(int attributes) { m_legendAttributes = attributes; }
    void setShowDataMarkers(bool on) { m_showDataMarkers = on; }
    bool showDataMarkers() const { return m_showDataMarkers; }

protected:
    // Called with the clipped polyline after it was drawn; nothing here.
    virtual void drawVertexMarkers(QPainter* painter, const QPolygonF& polyline) const;
    void dataChanged() override { QwtPlotSeriesItem::dataChanged(); }

private:
    static void drawPolylineFast(QPainter* painter, const QPolygonF& polyline);
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                   int from, int to) const;

    QPen m_pen;
    QBrush m_brush;
    bool m_showDataMarkers = false;
    int m_legendAttributes = 0;
};

// The curve of search results: also outlines every vertex of its polyline
// with a square in the marker colour (yellow).
class KYGRAPH_EXPORT QwtPlotLightMarkerCurve : public QwtPlotLightCurve
{
public:
    explicit QwtPlotLightMarkerCurve(const QString& title = QString());
    void setMarkerColor(const QColor& color) { m_markerColor = color; }
    QColor markerColor() const { return m_markerColor; }

protected:
    void drawVertexMarkers(QPainter* painter, const QPolygonF& polyline) const override;

private:
    QColor m_markerColor = Qt::yellow;
};

#endif // QWTPLOTLIGHTCURVE_H
