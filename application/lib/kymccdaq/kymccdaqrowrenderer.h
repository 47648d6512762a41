#ifndef KYMCCDAQROWRENDERER_H
#define KYMCCDAQROWRENDERER_H

// Trace row of a DAQ sample. One static instance serves every sample
// (KyMccdaqData::getDataRowRenderer) and holds no state; GUI thread only.

#include "kydatarowrenderer.h"
#include "kymccdaq_global.h"

class KYMCCDAQ_EXPORT KyMccdaqRowRenderer : public KyDataRowRenderer
{
public:
    // One text line per sampled channel (line height = font height + 3). The
    // first line carries the source's display text, three "----" columns
    // around the application time, and the first value; below it the other
    // analogue values ("adc0: %6.5lf V"), then the digital lines ("dig0: 1 ").
    // A selected row is filled with the selection colour, any other is
    // transparent.
    void renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight, QPixmap& pixmap,
                   bool selected, KyDataRowWidget* widget) override;
};

#endif // KYMCCDAQROWRENDERER_H
