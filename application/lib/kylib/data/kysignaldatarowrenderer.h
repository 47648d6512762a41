#ifndef KYSIGNALDATAROWRENDERER_H
#define KYSIGNALDATAROWRENDERER_H

#include "kydatarowrenderer.h"

// Trace-row renderer of decoded signal values. The library holds one
// instance, returned by KySignalData::getDataRowRenderer().
class KYLIB_EXPORT KySignalDataRowRenderer : public KyDataRowRenderer
{
public:
    // Columns: source, "----", application time, "----", "---" and the value
    // ("V %5.5lf"), on one text line of the widget's row font; the row is
    // 6 pixels higher than the font. A selected row is filled with the
    // selection colour, any other is transparent.
    void renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight,
                   QPixmap& pixmap, bool selected, KyDataRowWidget* widget) override;
};

#endif // KYSIGNALDATAROWRENDERER_H
