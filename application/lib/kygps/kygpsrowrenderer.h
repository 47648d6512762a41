#ifndef KYGPSROWRENDERER_H
#define KYGPSROWRENDERER_H

// Trace row of a GPS fix. One static instance serves every fix
// (KyGPSData::getDataRowRenderer); GUI thread only.

#include "kydatarowrenderer.h"
#include "kygps_global.h"

class KYGPS_EXPORT KyGPSRowRenderer : public KyDataRowRenderer
{
public:
    // Two text lines (line height = font height + 3). First line: the
    // source's short name, the fix quality, the application time, the
    // speed, the satellites in use, latitude, longitude and the receiver's
    // date and time. Second line: a red course arrow under the speed with
    // the bearing beside it, signal bars of satellite entries 0 to 11 under
    // the latitude, then the sea level and geoid level altitudes. A selected
    // row is filled with the selection colour, any other is transparent.
    void renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight, QPixmap& pixmap,
                   bool selected, KyDataRowWidget* widget) override;
};

#endif // KYGPSROWRENDERER_H
