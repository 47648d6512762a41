#ifndef BENCHPLAINTABLE_H
#define BENCHPLAINTABLE_H

// The floor of the trace paints: frames drawn as a plain text table with
// QPainter (a header, then per frame its flags, time, identifier, length and
// data bytes in hex, bytesPerLine bytes a line), every cell formatted while
// painting, nothing cached: the drawing a trace table needs and nothing else.

#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QLatin1String>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>

// Paints frames (in display order) from the top of image until its bottom;
// the number of text lines drawn below the header.
inline int benchPaintPlainRows(QImage& image, const QFont& font, const QVector<KySAEData*>& frames,
                               int bytesPerLine = 8)
{
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(QLatin1Char('0'));
    const int rowHeight = metrics.height() + 3;
    const int x[5] = {2, 8 * w, 24 * w, 34 * w, 39 * w};
    const char* headers[5] = {"Flags", "Time", "ID", "DLC", "Data"};
    for (int i = 0; i < 5; ++i)
        painter.drawText(x[i], metrics.ascent(), QLatin1String(headers[i]));
    int y = rowHeight;
    int lines = 0;
    for (KySAEData* frame : frames) {
        if (y >= image.height())
            break;
        const int baseline = y + metrics.ascent();
        painter.drawText(x[0], baseline, QString::number(frame->getFlags(), 16));
        painter.drawText(x[1], baseline, QString::number(frame->getTimeStampInUs() / 1e6, 'f', 6));
        painter.drawText(x[2], baseline, QString::number(frame->getId(), 16).toUpper());
        const QByteArray bytes = frame->toByteArray();
        painter.drawText(x[3], baseline, QString::number(bytes.size()));
        for (int at = 0; at == 0 || at < bytes.size(); at += bytesPerLine) {
            painter.drawText(x[4], y + metrics.ascent(), QString::fromLatin1(bytes.mid(at, bytesPerLine).toHex(' ')));
            y += rowHeight;
            ++lines;
        }
    }
    return lines;
}

#endif // BENCHPLAINTABLE_H
