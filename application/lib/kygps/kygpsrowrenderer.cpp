// KyGPSRowRenderer: draws a fix's trace row. GUI thread.
#include "kygpsrowrenderer.h"

#include "kydatarowwidget.h"
#include "kygpsdata.h"
#include "kypresenter.h"
#include "kysource.h"
#include "kytimerbase.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QPixmap>

void KyGPSRowRenderer::renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight, QPixmap& pixmap,
                                 bool selected, KyDataRowWidget* widget)
{
    auto* fix = static_cast<KyGPSData*>(record);
    const QFontMetrics* metrics = widget->getRowFontMetrics();
    const int cw = metrics->averageCharWidth();
    const int ascent = metrics->ascent();
    const int gap = cw + cw / 2;
    const int lineHeight = metrics->height() + 3;
    const bool us = KyTimerBase::isDefaultTimeFormatMicroSeconds();
    const int t = us ? 16 : 12;

    rowWidth = (us ? 108 : 104) * cw + 9 * gap;
    rowHeight = 2 * lineHeight + 6;
    pixmap = QPixmap(rowWidth, rowHeight);
    pixmap.fill(selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));

    QPainter painter(&pixmap);
    painter.setFont(widget->getRowFont());
    painter.setPen(Qt::black);
    const QString& highlight = widget->getHighlightText();
    const Qt::CaseSensitivity cs = widget->getHighlightCaseSensitivity();

    const int x0 = gap / 2;
    const int x1 = x0 + 9 * cw + gap;
    const int x2 = x1 + 9 * cw + cw / 2;
    const int x3 = x2 + t * cw + gap;
    const int x4 = x3 + 9 * cw + gap;
    const int x5 = x4 + cw / 2 + 5 * cw;
    const int x6 = x5 + 10 * cw + gap;
    const int x7 = x6 + 10 * cw + gap;
    painter.drawText(x0, ascent, source ? source->getDisplayText() : QString());
    KyPresenter::drawText(&painter, x1, ascent, fix->getFixQualityFormat(), highlight, cs);
    KyPresenter::drawText(&painter, x2, ascent, fix->getApplicationTimeFormat(source), highlight, cs);
    KyPresenter::drawText(&painter, x3, ascent, fix->getSpeedFormat(), highlight, cs);
    KyPresenter::drawText(&painter, x4, ascent, fix->getNumberOfSatsFormat(), highlight, cs);
    KyPresenter::drawText(&painter, x5, ascent, fix->getLatitudeFormat(), highlight, cs);
    KyPresenter::drawText(&painter, x6, ascent, fix->getLongitudeFormat(), highlight, cs);
    KyPresenter::drawText(&painter, x7, ascent,
                          fix->getDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), highlight, cs);

    // Second line: the course arrow (north up, turned by the bearing) and
    // the bearing text under the speed.
    const int y2 = ascent + lineHeight;
    const int half = lineHeight / 2;
    painter.save();
    painter.translate(x3 + half, lineHeight + half);
    painter.rotate(fix->getBearing());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen arrow(Qt::red);
    arrow.setWidthF(2.1);
    painter.setPen(arrow);
    painter.drawLine(0, 0, 0, -half);
    painter.drawLine(0, -half, 4, 4 - half);
    painter.drawLine(0, -half, -4, 4 - half);
    painter.restore();
    KyPresenter::drawText(&painter, x3 + lineHeight + 2, y2, fix->getBearingFormat(), highlight, cs);

    // Signal bars of the satellites kept in the index record, a signal of
    // 99 dB filling the line.
    for (int k = 0; k < KyGPSData::IndexSatelliteCount; ++k) {
        const int s = fix->getSateliteData(k).signal;
        if (s == 0)
            continue;
        const int h = s * (lineHeight + 1) / 99;
        painter.fillRect(x5 + 12 * k, 2 * lineHeight - h + 4, 10, h, Qt::black);
    }

    KyPresenter::drawText(&painter, x5 + gap + 144, y2,
                          QString::asprintf("Sea %.2f m Geoid %.2f m", fix->getSeaLevelAltitude(),
                                            fix->getGeoidLevelAltitude()),
                          highlight, cs);
}
