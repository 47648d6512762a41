#ifndef KYETHERNETROWRENDERER_H
#define KYETHERNETROWRENDERER_H

// Trace row of an Ethernet frame. One static instance serves every frame
// (KyEthernetFrameData::getDataRowRenderer); GUI thread only.

#include "kydatarowrenderer.h"
#include "kyethernet_global.h"

class KYETHERNET_EXPORT KyEthernetRowRenderer : public KyDataRowRenderer
{
public:
    // Columns left to right: the source's short name, the flags text, the
    // application time, the protocol path (ID), the captured length and the
    // frame's decoded lines, one per text line of the widget's row font
    // (line height = font height + 3). A selected row is filled with the
    // selection colour, any other is transparent.
    void renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight, QPixmap& pixmap,
                   bool selected, KyDataRowWidget* widget) override;
};

#endif // KYETHERNETROWRENDERER_H
