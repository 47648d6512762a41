// Cursor overlay of a graph widget. GUI thread.
#include "kygraphoverlaywidget.h"

#include "kygraphwidget.h"
#include "kypresenter.h"

#include <QtGui/QBitmap>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>

// Draws cursors, hover box, selection markers, play-position marker and guide line above the plot,
// without the curves being drawn again. Most setters store their state and end in changed(), which
// calls rebuildMask() and schedules a paint. rebuildMask() copies the graph's scale maps, then has
// paintContent() draw the shapes into a one-bit mask; paintEvent() runs the same routine again in
// colour, so both passes must agree on geometry. A null point means that the cursor or hover box
// is not shown. The maps stay as they were at the last rebuildMask(), so it has to run again after
// a change of scale or canvas size.
KyGraphOverlayWidget::KyGraphOverlayWidget(KyGraphWidget* graph, QWidget* canvas)
    : QWidget(canvas)
    , m_graph(graph)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void KyGraphOverlayWidget::changed()
{
    rebuildMask();
    update();
}

// Uses repaint() instead of update(), so the guide line is redrawn before the call returns and
// keeps up with a drag.
void KyGraphOverlayWidget::showHorizontalCursor(double pos)
{
    m_horizontalCursorValue = pos;
    m_horizontalCursorShown = true;
    rebuildMask();
    repaint();
}

void KyGraphOverlayWidget::clearHorizontalCursor()
{
    m_horizontalCursorShown = false;
    m_horizontalCursorValue = 0;
    rebuildMask();
    repaint();
}

// Successive calls cycle through the cursors: the first sets c1, the second sets c2, and the third
// starts a new measurement by moving c1 and dropping c2.
void KyGraphOverlayWidget::placeCursor(QPointF point, double value)
{
    if (m_c1.isNull()) {
        m_c1 = point;
        m_c1Value = value;
    } else if (!m_c2.isNull()) {
        m_c1 = point;
        m_c1Value = value;
        m_c2 = QPointF();
    } else {
        m_c2 = point;
        m_c2Value = value;
    }
    changed();
}

// Moves only a cursor that is already placed; a null c1 stays null, so a drag cannot create one.
void KyGraphOverlayWidget::moveCursor1(QPointF point, double value)
{
    if (m_c1.isNull())
        return;
    m_c1 = point;
    m_c1Value = value;
    changed();
}

void KyGraphOverlayWidget::moveCursor2(QPointF point, double value)
{
    if (m_c2.isNull())
        return;
    m_c2 = point;
    m_c2Value = value;
    changed();
}

void KyGraphOverlayWidget::clearCursors()
{
    if (m_c1.isNull() && m_c2.isNull())
        return;
    m_c1 = m_c2 = QPointF();
    changed();
}

// A call with practically the same point returns early and keeps the box with its earlier texts,
// which spares a mask rebuild for each small mouse move over one sample.
void KyGraphOverlayWidget::showHoverInfo(QPointF point, double value, const QString& name, const QString& unit,
                                         const QColor& color, const QString& note)
{
    if (!m_hoverPoint.isNull() && qFuzzyCompare(point.x(), m_hoverPoint.x()) && qFuzzyCompare(point.y(), m_hoverPoint.y()))
        return;
    m_hoverPoint = point;
    m_hoverValue = value;
    m_hoverName = name;
    m_hoverUnit = unit;
    m_hoverCurveColor = color;
    m_hoverNote = note;
    changed();
}

// Only the point is reset. The name, note and value keep their last contents, so hasHover() tells
// whether they are current.
void KyGraphOverlayWidget::hideHoverInfo()
{
    if (m_hoverPoint.isNull())
        return;
    m_hoverPoint = QPointF();
    changed();
}

void KyGraphOverlayWidget::setSelectedPoints(const QVector<QPointF>& points)
{
    if (points.isEmpty() && m_selected.isEmpty())
        return;
    m_selected = points;
    changed();
}

void KyGraphOverlayWidget::clearSelectedPoints()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    changed();
}

// At least one of the two lines stays on, as a cursor with neither would lose its crosshair. With
// only the horizontal line on, switching it off switches the vertical one on.
void KyGraphOverlayWidget::setHorizontalLineShown(bool on)
{
    if (on == m_showHorizontal)
        return;
    m_showHorizontal = on;
    if (!m_showHorizontal && !m_showVertical)
        m_showVertical = true;
    changed();
}

void KyGraphOverlayWidget::setVerticalLineShown(bool on)
{
    if (on == m_showVertical)
        return;
    m_showVertical = on;
    if (!m_showHorizontal && !m_showVertical)
        m_showHorizontal = true;
    changed();
}

// No rebuild is needed here, because the mask holds shapes and no colours; the new colours show
// with the next paint.
void KyGraphOverlayWidget::setCursorColors(const QColor& cursor, const QColor& hover, const QColor& position)
{
    m_cursorColor = cursor;
    m_hoverColor = hover;
    m_positionColor = position;
}

// --- Play position ------------------------------------------------------------------

bool KyGraphOverlayWidget::playPositionVisible(int* pixel) const
{
    // A negative position means there is none, and then *pixel is left untouched. For a position
    // outside the canvas *pixel is still written, although the result is false.
    if (m_playPosition < 0)
        return false;
    const int b = int(m_xMap.transform(double(m_playPosition)));
    if (pixel)
        *pixel = b;
    return b >= 0 && b <= width();
}

// The marker can be grabbed within 4 pixels of its line at any height, or inside the triangle at
// the top. With the line at x = 100, x = 104 hits everywhere, while x = 106 hits only near the
// top, such as at y = 1, where the triangle spans 93 to 107.
bool KyGraphOverlayWidget::isNearPlayPosition(const QPoint& pos) const
{
    int b = 0;
    if (!playPositionVisible(&b))
        return false;
    if (qAbs(pos.x() - b) < 5)
        return true;
    const QPolygon triangle({ QPoint(b - 8, 0), QPoint(b + 8, 0), QPoint(b, 8) });
    return triangle.containsPoint(pos, Qt::OddEvenFill);
}

bool KyGraphOverlayWidget::beginPlayPositionDrag(const QPoint& pos)
{
    return isNearPlayPosition(pos);
}

// The pixel is clamped to the canvas, so dragging past an edge stops at the time shown there: x =
// -20 gives the time at pixel 0. Only the position is stored; the mask follows with the next
// rebuildMask().
void KyGraphOverlayWidget::dragPlayPositionTo(const QPoint& pos)
{
    const int x = qBound(0, pos.x(), width());
    m_playPosition = qint64(m_xMap.invTransform(x));
}

void KyGraphOverlayWidget::endPlayPositionDrag(const QPoint& pos)
{
    dragPlayPositionTo(pos);
}

// --- Mask and paint -------------------------------------------------------------------

QString KyGraphOverlayWidget::cursorText(const QString& time, const QString& value) const
{
    if (m_showHorizontal && m_showVertical)
        return QStringLiteral("(") + time + QLatin1Char(',') + value + QStringLiteral(") ");
    if (m_showHorizontal)
        return value + QLatin1Char(' ');
    return time + QLatin1Char(' ');
}

// Uses the y of the points, the plotted value, whereas the text beside each cursor shows the value
// passed along with its point. The difference c2-c1 appears only when both cursors are placed and
// is negative when c2 lies before or below c1. Without cursors the text is empty, and
// rebuildMask() then drops the pixmap.
QString KyGraphOverlayWidget::measurementText() const
{
    QString text;
    auto value = [](double v) { return QString::asprintf("%.2lf", v); };
    if (!m_c1.isNull())
        text += QStringLiteral(" c1 ") + cursorText(KyTimeScaleDraw::timeLabel(m_c1.x()), value(m_c1.y()));
    if (!m_c2.isNull())
        text += QStringLiteral(" c2 ") + cursorText(KyTimeScaleDraw::timeLabel(m_c2.x()), value(m_c2.y()));
    if (!m_c1.isNull() && !m_c2.isNull())
        text += QStringLiteral(" c2-c1 ")
            + cursorText(KyTimeScaleDraw::timeLabel(m_c2.x() - m_c1.x()), value(m_c2.y() - m_c1.y()));
    return text;
}

void KyGraphOverlayWidget::rebuildMask()
{
    // Refreshed first, since playPositionVisible() and paintContent() below convert coordinates
    // with these copies.
    m_xMap = m_graph->canvasMap(QwtPlot::xBottom);
    m_yMap = m_graph->canvasMap(QwtPlot::yLeft);
    const QString text = measurementText();
    if (text.isEmpty()) {
        m_measurement = QPixmap();
    } else {
        const QFontMetrics fm{ QFont() };
        const QSize size = fm.size(0, text);
        // The extra 2 by 3 pixels leave a black margin around the text, which is drawn from (1,
        // 1).
        m_measurement = QPixmap(size + QSize(2, 3));
        m_measurement.fill(Qt::black);
        QPainter p(&m_measurement);
        p.setFont(QFont());
        p.setPen(Qt::yellow);
        p.drawText(QRect(QPoint(1, 1), size), 0, text);
    }
    if (!playPositionVisible() && m_c1.isNull() && m_c2.isNull() && m_hoverPoint.isNull() && m_selected.isEmpty()
        && !m_horizontalCursorShown) {
        clearMask();
        setMask(QRegion());
        hide();
        return;
    }
    // A widget without area has no bitmap to paint on; its mask and visibility stay as they are.
    if (size().isEmpty())
        return;
    QBitmap bitmap(size());
    // Pixels left at color0 are cut out of the widget, so the curves below stay visible there.
    bitmap.fill(Qt::color0);
    {
        // The inner block ends the painter before the bitmap is handed to setMask().
        QPainter p(&bitmap);
        p.setFont(font());
        paintContent(p, true);
    }
    setMask(bitmap);
    show();
}

void KyGraphOverlayWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Keeps the widget's rectangle in the coordinates of the paint device, for deviceRect().
    m_deviceRect = painter.deviceTransform().mapRect(rect());
    painter.setFont(font());
    paintContent(painter, false);
}

// Draws the lines with the caller's pen and puts that pen back at the end, so the next cursor
// starts with the same one. The label stands at the left end of the horizontal line and at the
// foot of the vertical one; time and value stand right below the crossing.
void KyGraphOverlayWidget::drawCursor(QPainter& painter, const QPointF& point, const QString& label, double value,
                                      bool mask)
{
    const int m = int(m_xMap.transform(point.x()));
    const int l = int(m_yMap.transform(point.y()));
    if (m_showHorizontal)
        painter.drawLine(0, l, width(), l);
    if (m_showVertical)
        painter.drawLine(m, 0, m, height());
    QPen pen = painter.pen();
    QPen thin = pen;
    thin.setWidth(1);
    painter.setPen(thin);
    painter.drawRect(m - 4, l - 4, 9, 9);
    const QFontMetrics dfm{ QFont() };
    const QSize labelSize = dfm.size(0, label);
    const QFontMetrics fm(painter.font());
    const QString time = KyTimeScaleDraw::timeLabel(point.x());
    const QString valueText = QString::asprintf("%.2lf", value);
    QList<QRect> texts;
    if (m_showHorizontal)
        texts << QRect(QPoint(2, l - labelSize.height() - 1), labelSize);
    if (m_showVertical)
        texts << QRect(QPoint(m + 2, height() - labelSize.height() - 1), labelSize);
    const QRect timeRect(QPoint(m + 2, l + 1), fm.size(0, time));
    // right() is the last pixel inside the rectangle, so the gap is 5 pixels: a time text 40 wide
    // starting at x = 102 ends at 141, and the value starts at 147.
    const QRect valueRect(QPoint(timeRect.right() + 6, l + 1), fm.size(0, valueText));
    // The mask takes whole rectangles instead of glyphs, so the edges of the text painted later
    // are not clipped.
    if (mask) {
        for (const QRect& r : texts)
            painter.fillRect(r, Qt::color1);
        painter.fillRect(timeRect, Qt::color1);
        painter.fillRect(valueRect, Qt::color1);
    } else {
        painter.setPen(Qt::yellow);
        for (const QRect& r : texts)
            painter.drawText(r, 0, label);
        painter.drawText(timeRect, 0, time);
        painter.drawText(valueRect, 0, valueText);
    }
    painter.setPen(pen);
}

void KyGraphOverlayWidget::drawHoverBox(QPainter& painter, bool mask)
{
    const int o = int(m_xMap.transform(m_hoverPoint.x()));
    const int m = int(m_yMap.transform(m_hoverPoint.y()));
    if (m_showHorizontal)
        painter.drawLine(0, m, width(), m);
    if (m_showVertical)
        painter.drawLine(o, 0, o, height());
    painter.drawRect(o - 4, m - 4, 9, 9);
    const QFontMetrics fm(painter.font());
    const QString time = KyTimeScaleDraw::timeLabel(m_hoverPoint.x());
    const QString value = QString::asprintf("%.2lf ", m_hoverValue) + m_hoverUnit;
    const QSize nameSize = fm.size(0, m_hoverName);
    const QSize timeSize = fm.size(0, time);
    const QSize valueSize = fm.size(0, value);
    const QSize noteSize = fm.size(0, m_hoverNote);
    // Side of the colour square before the name, a little less than the height of the name's line.
    // It also widens the box: with a side of 12 and a widest text of 80, the box is 80 + 15 + 12 =
    // 107 wide.
    const int u = int(nameSize.height() - 4);
    const int w = qMax(qMax(nameSize.width(), timeSize.width()), qMax(valueSize.width(), noteSize.width())) + 15 + u;
    const int h = nameSize.height() + timeSize.height() + valueSize.height() + noteSize.height() + 10;
    int left = o + 10;
    int top = m + 10;
    // The box flips to the other side of the point where it would leave the canvas, separately for
    // each direction. On a canvas 400 wide, a box of 107 at point 350 would end at 467, so it
    // starts at 350 - 107 - 10 = 233.
    if (left + w > width())
        left = o - w - 10;
    if (top + h > height())
        top = m - h - 10;
    const QRect box(left, top, w, h);
    if (mask) {
        // Everything else is painted inside the box, so its filled rectangle is all the mask
        // needs.
        painter.fillRect(box, Qt::color1);
        return;
    }
    painter.fillRect(box, Qt::darkGray);
    painter.fillRect(QRect(left + 5, top + 9, u, u), m_hoverCurveColor);
    const QPen pen = painter.pen();
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(left + u + 9, top + 7), nameSize), 0, m_hoverName);
    const QRect timeRect(QPoint(left + 5, top + 5 + nameSize.height()), timeSize);
    painter.drawText(timeRect, 0, time);
    const QRect valueRect(QPoint(left + 5, timeRect.bottom() + 1), valueSize);
    painter.drawText(valueRect, 0, value);
    if (!m_hoverNote.isEmpty()) {
        painter.setPen(Qt::red);
        painter.drawText(QRect(QPoint(left + 5, valueRect.bottom() + 1), noteSize), 0, m_hoverNote);
    }
    painter.setPen(pen);
}

void KyGraphOverlayWidget::paintContent(QPainter& painter, bool mask)
{
    // In the mask pass each colour becomes color1, which marks the stroke as visible; width and
    // style stay as given.
    auto pen = [mask](const QColor& color, int width, Qt::PenStyle style = Qt::SolidLine) {
        return QPen(mask ? QColor(Qt::color1) : color, width, style);
    };
    if (mask && !m_measurement.isNull())
        painter.fillRect(QRect(QPoint(5, 1), m_measurement.size()), Qt::color1);
    painter.setPen(pen(m_cursorColor, 2));
    if (!m_c1.isNull())
        drawCursor(painter, m_c1, QStringLiteral("c1"), m_c1Value, mask);
    if (!m_c2.isNull())
        drawCursor(painter, m_c2, QStringLiteral("c2"), m_c2Value, mask);
    if (!mask && !m_measurement.isNull())
        painter.drawPixmap(5, 1, m_measurement);
    int b = 0;
    // The order of drawing does not matter for the mask, which only gathers pixels. The colour
    // pass draws the same two items at the end, so that they lie above the hover box and the
    // selection markers.
    if (mask) {
        if (playPositionVisible(&b)) {
            painter.setPen(pen(m_positionColor, 2));
            painter.drawLine(b, 0, b, height());
            painter.drawPolygon(QPolygon({ QPoint(b - 7, 0), QPoint(b + 7, 0), QPoint(b, 7) }));
        }
        if (m_horizontalCursorShown) {
            painter.setPen(pen(m_cursorColor, 2));
            const int y = int(m_yMap.transform(m_horizontalCursorValue));
            painter.drawLine(0, y, width(), y);
        }
    }
    if (!m_hoverPoint.isNull()) {
        // The mask is dashed while the colour pen is solid: the solid line shows only through the
        // dashes of the mask, and the curves stay visible in the gaps. The selection markers below
        // work the same way.
        painter.setPen(mask ? pen(m_hoverColor, 1, Qt::DashLine) : QPen(m_hoverColor));
        drawHoverBox(painter, mask);
    }
    if (!m_selected.isEmpty()) {
        painter.setPen(mask ? pen(m_hoverColor, 3, Qt::DashLine) : QPen(KyPresenter::VSelectedColor, 3));
        for (const QPointF& p : qAsConst(m_selected)) {
            const int x = int(m_xMap.transform(p.x()));
            const int y = int(m_yMap.transform(p.y()));
            painter.drawLine(x, 0, x, height());
            painter.drawRect(x - 4, y - 4, 9, 9);
        }
    }
    if (!mask) {
        if (playPositionVisible(&b)) {
            painter.setPen(pen(m_positionColor, 2));
            painter.drawLine(b, 0, b, height());
            painter.drawPolygon(QPolygon({ QPoint(b - 7, 0), QPoint(b + 7, 0), QPoint(b, 7) }));
        }
        if (m_horizontalCursorShown) {
            painter.setPen(pen(m_cursorColor, 1));
            const int y = int(m_yMap.transform(m_horizontalCursorValue));
            painter.drawLine(0, y, width(), y);
        }
    }
}
