// The renderer of a graph's plot for print: print colours for the texts
// around the canvas while it renders. GUI thread.
#include "kygraphprintrenderer.h"

#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QVector>
#include <QtGui/QPalette>

#include <qwt_abstract_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_scale_widget.h>
#include <qwt_text_label.h>

namespace {

// Gives the widgets whose palettes Qwt's renderer reads for text (labels use
// Text, ticks and backbones WindowText) the print text colour, and their own
// palettes back when it goes. The palette a style sheet gave a widget is put
// back as it was, so the on-screen theme stays.
class PrintTextColours
{
public:
    explicit PrintTextColours(QwtPlot* plot)
    {
        for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
            take(plot->axisWidget(axis));
        take(plot->titleLabel());
        take(plot->footerLabel());
        if (QwtAbstractLegend* legend = plot->legend()) {
            for (QwtLegendLabel* label : legend->findChildren<QwtLegendLabel*>())
                take(label);
        }
    }

    ~PrintTextColours()
    {
        for (int i = m_saved.size() - 1; i >= 0; --i) {
            if (QWidget* widget = m_saved.at(i).first)
                widget->setPalette(m_saved.at(i).second);
        }
    }

    PrintTextColours(const PrintTextColours&) = delete;
    PrintTextColours& operator=(const PrintTextColours&) = delete;

private:
    void take(QWidget* widget)
    {
        if (!widget)
            return;
        const QPalette own = widget->palette();
        m_saved.append(qMakePair(QPointer<QWidget>(widget), own));
        QPalette print = own;
        print.setColor(QPalette::Text, KyGraphPrintRenderer::textColor());
        print.setColor(QPalette::WindowText, KyGraphPrintRenderer::textColor());
        widget->setPalette(print);
    }

    QVector<QPair<QPointer<QWidget>, QPalette>> m_saved;
};

} // namespace

KyGraphPrintRenderer::KyGraphPrintRenderer()
{
    // The page is the background.
    setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
}

void KyGraphPrintRenderer::render(QwtPlot* plot, QPainter* painter, const QRectF& plotRect) const
{
    if (!plot)
        return;
    const PrintTextColours colours(plot);
    QwtPlotRenderer::render(plot, painter, plotRect);
}
