#include "kysignaldatarowrenderer.h"

#include <QtGui/QPixmap>

void KySignalDataRowRenderer::renderRow(KyData* record, KySource* source, int& rowWidth,
                                        int& rowHeight, QPixmap& pixmap, bool selected,
                                        KyDataRowWidget* widget)
{
    Q_UNUSED(record);
    Q_UNUSED(source);
    Q_UNUSED(selected);
    Q_UNUSED(widget);
    rowWidth = 0;
    rowHeight = 0;
    pixmap = QPixmap();
}
