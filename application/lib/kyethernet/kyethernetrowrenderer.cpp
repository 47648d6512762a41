// KyEthernetRowRenderer: draws a frame's trace row. GUI thread.
#include "kyethernetrowrenderer.h"

#include "kydatarowwidget.h"
#include "kyethernetframedata.h"
#include "kypresenter.h"
#include "kysource.h"
#include "kytimerbase.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

// Sizes the row from the frame's decoded lines and the widget's font, replaces pixmap with one of
// that size and paints the columns into it. Asking for the line count decodes the frame if needed,
// so the later text calls find their data ready. The cast is unchecked: record must be a
// KyEthernetFrameData.
void KyEthernetRowRenderer::renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight,
                                      QPixmap& pixmap, bool selected, KyDataRowWidget* widget)
{
    auto* frame = static_cast<KyEthernetFrameData*>(record);
    const QFontMetrics* metrics = widget->getRowFontMetrics();
    const int cw = metrics->averageCharWidth();
    const int lineHeight = metrics->height() + 3;
    const int ascent = metrics->ascent();
    const int gap = cw + cw / 2;
    const int t = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;

    const int lines = frame->getNumberOfLinesToRender();
    // The 30 is the sum of the fixed columns, 9 + 8 + 9 + 4 characters. With cw 8, gap 12, t 12
    // and a longest line of 50 characters the row is 8 * 92 + 84 = 820 wide; x5 is 402, so that
    // line ends near 802.
    rowWidth = cw * (frame->getDataFormatMaxLength() + 30 + t) + 7 * gap;
    rowHeight = lines * lineHeight + 3;
    pixmap = QPixmap(rowWidth, rowHeight);
    // A new pixmap's content is undefined, so it is filled before painting.
    pixmap.fill(selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));

    QPainter painter(&pixmap);
    painter.setFont(widget->getRowFont());
    const QString& highlight = widget->getHighlightText();
    const Qt::CaseSensitivity cs = widget->getHighlightCaseSensitivity();

    const int x0 = gap / 2;
    const int x1 = x0 + 9 * cw + gap;
    const int x2 = x1 + 8 * cw + gap;
    const int x3 = x2 + t * cw + gap;
    const int x4 = x3 + 9 * cw + gap;
    const int x5 = x4 + 4 * cw + gap;
    painter.drawText(x0, ascent, source ? source->getDisplayText() : QString());
    KyPresenter::drawText(&painter, x1, ascent, frame->getFlagsFormat(), highlight, cs);
    KyPresenter::drawText(&painter, x2, ascent, frame->getApplicationTimeFormat(source), highlight, cs);
    KyPresenter::drawText(&painter, x3, ascent, frame->getIDFormat(), highlight, cs);
    KyPresenter::drawText(&painter, x4, ascent, frame->getDLCFormat(), highlight, cs);
    for (int i = 0; i < lines; ++i)
        KyPresenter::drawText(&painter, x5, ascent + i * lineHeight, frame->getDataFormat(i), highlight, cs);
}
