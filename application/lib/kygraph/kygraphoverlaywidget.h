#ifndef KYGRAPHOVERLAYWIDGET_H
#define KYGRAPHOVERLAYWIDGET_H

#include "kygraph_global.h"

#include <QtCore/QPointF>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <qwt_scale_map.h>

class KyGraphWidget;

// A transparent widget over the plot canvas that draws what must not cost a
// replot of the curves: the measuring cursors c1 and c2 with the measurement
// line, the hover box, markers of data selected elsewhere, the play-position
// marker (draggable to seek) and the guide line of a dragged value scale.
// Paints only inside a mask rebuilt when its content changes and hides when
// there is nothing to show; mouse events pass through to the canvas.
// Points are plot coordinates (µs, plotted value). GUI thread.
class KYGRAPH_EXPORT KyGraphOverlayWidget : public QWidget
{
    Q_OBJECT
public:
    KyGraphOverlayWidget(KyGraphWidget* graph, QWidget* canvas);

    void placeCursor(QPointF point, double value);
    void moveCursor1(QPointF point, double value);
    void moveCursor2(QPointF point, double value);
    void clearCursors();
    QPointF cursor1() const { return m_c1; }
    QPointF cursor2() const { return m_c2; }
    double cursor1Value() const { return m_c1Value; }
    double cursor2Value() const { return m_c2Value; }
    bool hasCursor1() const { return !m_c1.isNull(); }
    bool hasCursor2() const { return !m_c2.isNull(); }

    void showHoverInfo(QPointF point, double value, const QString& name, const QString& unit, const QColor& color,
                       const QString& note);
    void hideHoverInfo();
    bool hasHover() const { return !m_hoverPoint.isNull(); }
    QString hoverName() const { return m_hoverName; }
    QString hoverNote() const { return m_hoverNote; }
    double hoverValue() const { return m_hoverValue; }

    void setSelectedPoints(const QVector<QPointF>& points);
    void clearSelectedPoints();
    QVector<QPointF> selectedPoints() const { return m_selected; }

    void setHorizontalLineShown(bool on);
    void setVerticalLineShown(bool on);
    bool horizontalLineShown() const { return m_showHorizontal; }
    bool verticalLineShown() const { return m_showVertical; }

    void setCursorColors(const QColor& cursor, const QColor& hover, const QColor& position);
    QColor cursorColor() const { return m_cursorColor; }

    void setPlayPosition(qint64 timeInUs) { m_playPosition = timeInUs; }
    qint64 playPosition() const { return m_playPosition; }
    bool isNearPlayPosition(const QPoint& pos) const;
    bool beginPlayPositionDrag(const QPoint& pos);
    void dragPlayPositionTo(const QPoint& pos);
    void endPlayPositionDrag(const QPoint& pos);

    // The measurement line's text (" c1 (...) c2 (...) c2-c1 (...) ").
    QString measurementText() const;
    void rebuildMask();
    QRect deviceRect() const { return m_deviceRect; }

public slots:
    void showHorizontalCursor(double pos);
    void clearHorizontalCursor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool playPositionVisible(int* pixel = nullptr) const;
    QString cursorText(const QString& time, const QString& value) const;
    void paintContent(QPainter& painter, bool mask);
    void drawCursor(QPainter& painter, const QPointF& point, const QString& label, double value, bool mask);
    void drawHoverBox(QPainter& painter, bool mask);
    void changed();

    KyGraphWidget* m_graph; // not owned
    QPointF m_c1;
    double m_c1Value = 0;
    QPointF m_c2;
    double m_c2Value = 0;
    qint64 m_playPosition = -1;
    QPointF m_hoverPoint;
    double m_hoverValue = 0;
    QString m_hoverName;
    QString m_hoverUnit;
    QString m_hoverNote;
    QColor m_hoverCurveColor;
    QVector<QPointF> m_selected;
    QwtScaleMap m_xMap;
    QwtScaleMap m_yMap;
    QPixmap m_measurement;
    bool m_showHorizontal = true;
    bool m_showVertical = true;
    QColor m_cursorColor = Qt::lightGray;
    QColor m_hoverColor = Qt::darkGray;
    QColor m_positionColor = Qt::white;
    bool m_horizontalCursorShown = false;
    double m_horizontalCursorValue = 0;
    QRect m_deviceRect;
};

#endif // KYGRAPHOVERLAYWIDGET_H
