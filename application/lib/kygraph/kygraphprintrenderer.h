#ifndef KYGRAPHPRINTRENDERER_H
#define KYGRAPHPRINTRENDERER_H

// The renderer of a graph's plot for print (the PDF export). GUI thread.

#include "kygraph_global.h"

#include <qwt_plot_renderer.h>

#include <QtGui/QColor>

// Renders a plot onto a white page: the plot's background is left out, the
// canvas keeps its on-screen colours, and the texts Qwt draws in the colours
// of their widgets' palettes (axis labels, ticks and titles with the units,
// legend entries, plot title and footer) are drawn dark. The colour themes
// give those texts a light colour for the dark screen background, which
// would vanish on the page. The widgets get their own palettes back before
// render() returns, so the screen does not change.
class KYGRAPH_EXPORT KyGraphPrintRenderer : public QwtPlotRenderer
{
public:
    KyGraphPrintRenderer();

    void render(QwtPlot* plot, QPainter* painter, const QRectF& plotRect) const override;

    // The colour of the printed texts.
    static QColor textColor() { return Qt::black; }
};

#endif // KYGRAPHPRINTRENDERER_H
