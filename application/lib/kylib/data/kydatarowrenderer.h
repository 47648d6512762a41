#ifndef KYDATAROWRENDERER_H
#define KYDATAROWRENDERER_H

#include "kylib_global.h"

class QPixmap;
class KyData;
class KySource;
class KyDataRowWidget;

// Draws one record as a trace row. A record kind returns its shared renderer
// from KyData::getDataRowRenderer().
class KYLIB_EXPORT KyDataRowRenderer
{
public:
    KyDataRowRenderer() = default;
    KyDataRowRenderer(const KyDataRowRenderer&) = default;
    KyDataRowRenderer& operator=(const KyDataRowRenderer&) = default;
    virtual ~KyDataRowRenderer();

    // Draws the row of record into pixmap (which it replaces) and reports the
    // row's size in pixels.
    virtual void renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight,
                           QPixmap& pixmap, bool selected, KyDataRowWidget* widget) = 0;

    // Width in characters reserved for the device column.
    static int getDeviceTextMaxLength() { return 9; }
};

#endif // KYDATAROWRENDERER_H
