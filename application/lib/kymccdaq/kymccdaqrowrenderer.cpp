// KyMccdaqRowRenderer: draws a DAQ sample's trace row. GUI thread.
#include "kymccdaqrowrenderer.h"

#include "kydatarowwidget.h"
#include "kymccdaqdata.h"
#include "kypresenter.h"
#include "kysource.h"
#include "kytimerbase.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

// Sizes a pixmap from the font metrics and the sample's channel counts, then draws fixed columns
// on the first line and one value per line in the last column. The same y runs on from the
// analogue loop into the digital one, so the digital lines follow without a gap.
void KyMccdaqRowRenderer::renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight,
                                    QPixmap& pixmap, bool selected, KyDataRowWidget* widget)
{
    auto* sample = static_cast<KyMccdaqData*>(record);
    const QFontMetrics* metrics = widget->getRowFontMetrics();
    const int w = metrics->averageCharWidth();
    // Gap between columns, in whole pixels: w = 7 gives 7 + 3 = 10.
    const int d = w + w / 2;
    const int ascent = metrics->ascent();
    const int lineHeight = metrics->height() + 3;
    const bool us = KyTimerBase::isDefaultTimeFormatMicroSeconds();
    const int adcCount = qBound(0, sample->getAdcChannelCount(), KyMccdaqData::MaxAnalogChannels);
    const int digCount = qBound(0, sample->getDigChannelCount(), KyMccdaqData::MaxDigitalChannels);

    // The columns before the values take 46 characters with microseconds and 42 without, which
    // leaves 20 for the value text in both cases.
    rowWidth = (us ? 66 : 62) * w + 7 * d;
    // The extra 3 pixels keep the height above zero when no channel is sampled.
    rowHeight = lineHeight * (adcCount + digCount) + 3;
    pixmap = QPixmap(rowWidth, rowHeight);
    pixmap.fill(selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));

    QPainter painter(&pixmap);
    painter.setFont(widget->getRowFont());
    painter.setPen(Qt::black);
    const QString& highlight = widget->getHighlightText();
    const Qt::CaseSensitivity cs = widget->getHighlightCaseSensitivity();
    const QString none = QStringLiteral("----");

    const int x0 = d / 2;
    const int x1 = x0 + 9 * w + d;
    const int x2 = x1 + 8 * w + d;
    const int x3 = x2 + (us ? 16 : 12) * w + d;
    const int x4 = x3 + 9 * w + d;
    const int x5 = x4 + 4 * w + d;
    // Drawn by the painter directly, so the highlight text is not applied to the source's name.
    painter.drawText(x0, ascent, source ? source->getDisplayText() : QString());
    KyPresenter::drawText(&painter, x1, ascent, none, highlight, cs);
    KyPresenter::drawText(&painter, x2, ascent, sample->getApplicationTimeFormat(source), highlight, cs);
    KyPresenter::drawText(&painter, x3, ascent, none, highlight, cs);
    KyPresenter::drawText(&painter, x4, ascent, none, highlight, cs);

    int y = ascent;
    for (int i = 0; i < adcCount; ++i, y += lineHeight) {
        const KySensorData::Value v = sample->getValue(unsigned(i));
        const QString text = v.name + QStringLiteral(": ") + QString::asprintf("%6.5lf", v.value)
            + QLatin1Char(' ') + KySensorData::getUnitClass(v.unitClass);
        KyPresenter::drawText(&painter, x5, y, text, highlight, cs);
    }
    for (int j = 0; j < digCount; ++j, y += lineHeight) {
        // Digital values start at MaxAnalogChannels however many analogue channels are sampled, so
        // adcCount must not be used as the offset.
        const KySensorData::Value v = sample->getValue(unsigned(KyMccdaqData::MaxAnalogChannels + j));
        const QString text = v.name + QStringLiteral(": ") + QString::number(v.value, 'g', 6) + QLatin1Char(' ');
        KyPresenter::drawText(&painter, x5, y, text, highlight, cs);
    }
}
