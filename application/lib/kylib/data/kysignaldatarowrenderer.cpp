#include "kysignaldatarowrenderer.h"

#include "kydatarowwidget.h"
#include "kyliblog.h"
#include "kypresenter.h"
#include "kysignaldata.h"
#include "kysource.h"
#include "kytimerbase.h"

#include <QtCore/QDebug>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

void KySignalDataRowRenderer::renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight,
                                        QPixmap& pixmap, bool selected, KyDataRowWidget* widget)
{
    auto* signal = static_cast<KySignalData*>(record);
    const QFontMetrics* metrics = widget->getRowFontMetrics();
    const int w = metrics->averageCharWidth();
    const int h = metrics->height();
    const int ascent = metrics->ascent();
    const int half = w / 2;
    const int d = w + half;
    const bool us = KyTimerBase::isDefaultTimeFormatMicroSeconds();

    const QString value = QString::asprintf("V %5.5lf", signal->getValue());
    rowWidth = w * ((us ? 46 : 42) + value.size()) + 7 * d;
    rowHeight = h + 6;
    pixmap = QPixmap(rowWidth, rowHeight);
    pixmap.fill(selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));

    QPainter painter(&pixmap);
    painter.setFont(widget->getRowFont());
    const QString& highlight = widget->getHighlightText();
    const Qt::CaseSensitivity cs = widget->getHighlightCaseSensitivity();
    const auto column = [&](int x, const QString& text) {
        KyPresenter::drawText(&painter, x, ascent, text, highlight, cs);
    };

    int x = d / 2;
    painter.drawText(x, ascent, source ? source->getDisplayText() : QString());
    x += 9 * w + d;
    column(x, QStringLiteral("----"));
    x += 8 * w + d;
    const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
    column(x, KyTimerBase::formatTime(record->getTimeStampInUs() - offset));
    x += (us ? 16 : 12) * w + d;
    column(x, QStringLiteral("----"));
    x += 9 * w + d;
    column(x, QStringLiteral("---"));
    x += 4 * w + d;
    column(x, value);

    qCDebug(kyLib).noquote() << QStringLiteral("KySignaldata: Value format") << value;
}
