#ifndef KYSIGNALDATAROWRENDERER_H
#define KYSIGNALDATAROWRENDERER_H

#include "kydatarowrenderer.h"

// Trace-row renderer of decoded signal values. The library holds one
// instance, returned by KySignalData::getDataRowRenderer().
class KYLIB_EXPORT KySignalDataRowRenderer : public KyDataRowRenderer
{
public:
    // Draws nothing yet: reports an empty row (0 x 0) and a null pixmap.
    void renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight,
                   QPixmap& pixmap, bool selected, KyDataRowWidget* widget) override;
};

#endif // KYSIGNALDATAROWRENDERER_H
