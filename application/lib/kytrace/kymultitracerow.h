#ifndef KYMULTITRACEROW_H
#define KYMULTITRACEROW_H

#include "kytrace_global.h"
#include "kydbcsignalvalue.h"
#include "kydata.h"
#include "kyobject.h"
#include "kysource.h"

#include <QtGui/QPixmap>

class KyCANDBC;
class KyMultiTraceWidget;
class KySAEData;
class KyVideoFrameData;
class QPainter;

// One datum of the multi trace with the source it came from. Draws itself,
// by the datum's kind, into an image of its own size, lazily on first paint
// and again only after its selection or decoded values changed. GUI thread.
class KYTRACE_EXPORT KyMultiTraceRow : public KyObject
{
    Q_OBJECT
public:
    KyMultiTraceRow(KySource* source, KyData* datum);

    KySource* getSource() const { return m_source.data(); }
    KyData* getData() const { return m_data.data(); }
    const KyDBCSignalValueList& getSignalValues() const { return m_values; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    const QPixmap& getImage() const { return m_image; }
    bool isRendered() const { return m_rendered; }
    bool isSelected() const { return m_selected; }
    // Presentation time: time stamp minus the source's presentation offset.
    qint64 presentationTimeInUs() const;

    void render(KyMultiTraceWidget* view);
    // Renders when needed, then draws the image at (x, y).
    void paint(KyMultiTraceWidget* view, int x, int y, QPainter* painter);
    void setSelected(bool selected);
    // Decodes a statistics frame into the values (when the database knows it).
    void updateStatistics(KySAEData* datum, KyCANDBC* database);

    const QString getObjectText() override { return QStringLiteral("Multi Trace Row"); }

protected:
    ~KyMultiTraceRow() override;

private:
    void renderFrame(KyMultiTraceWidget* view, KySAEData* frame);
    void renderSensor(KyMultiTraceWidget* view);
    // Thumbnail, flags, time, frame count and the extra text lines.
    void renderVideo(KyMultiTraceWidget* view, KyVideoFrameData* frame);

    KyReference<KySource> m_source;
    KyReference<KyData> m_data;
    KyDBCSignalValueList m_values;
    QPixmap m_image;
    int m_width = 0;
    int m_height = 0;
    bool m_rendered = false;
    bool m_selected = false;
};

#endif // KYMULTITRACEROW_H
