// KyXCPDataRowRenderer: the trace row of an XCP record. One static instance
// serves every record (KyXCPData::getDataRowRenderer); GUI thread only.
#ifndef KYXCPDATAROWRENDERER_H
#define KYXCPDATAROWRENDERER_H

#include "kyxcp_global.h"

#include "kydatarowrenderer.h"

#include <QtCore/QString>

class KyXCPData;

class KYXCP_EXPORT KyXCPDataRowRenderer : public KyDataRowRenderer
{
public:
    // Columns left to right: the source's display text (shortened to
    // "abc...xyz" beyond 9 characters), "----", the time stamp minus the
    // source's presentation offset, the id's low 32 bits in hex, "---" and
    // rowText(); one text line of the widget's row font, 6 pixels higher
    // than the font. A selected row is filled with the selection colour,
    // any other is transparent.
    void renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight, QPixmap& pixmap,
                   bool selected, KyDataRowWidget* widget) override;

    // The last column's text by the record's id: the command name and the
    // packet in hex for a command, the event or error name and the packet,
    // the service text, the summary text of a response, or the element's
    // name and physical value for a measured value.
    static QString rowText(const KyXCPData& record);
};

#endif // KYXCPDATAROWRENDERER_H
