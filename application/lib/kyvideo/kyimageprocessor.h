#ifndef KYIMAGEPROCESSOR_H
#define KYIMAGEPROCESSOR_H

// Base of the image processors that plug-ins provide: each analyses video
// frames on the analyser thread (one frame at a time, per-frame state kept
// without locks) and reports the outlines it found with updateObjectList.
// Created on the GUI thread by its descriptor, floating; its key
// (getObjectText) is its descriptor id. processVideoFrame must let no
// exception escape: the analyser thread has no handler.

#include "kyobject.h"
#include "kyreference.h"
#include "kyvideo_global.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QPen>
#include <QtGui/QPolygon>

class KyVideoFrameData;

class KYVIDEO_EXPORT KyImageProcessor : public KyObject
{
    Q_OBJECT
public:
    // One outline to draw over a frame, in pixel coordinates of the analysed
    // frame; the presenter draws the polygon closed and the text one line
    // below infoPos.
    class KYVIDEO_EXPORT Object
    {
    public:
        QPen pen;
        QPolygon polygon;
        QString infoText;
        QPoint infoPos;

        // The polygon from a frame of size from to a picture of size to:
        // (to.w * x / from.w, to.h * y / from.h) in int, truncating. Unchanged
        // when the sizes are equal or from has no area.
        QPolygon scale(const QSize& from, const QSize& to) const;
        // The same for infoPos.
        QPoint scaleInfoPos(const QSize& from, const QSize& to) const;
    };

    // Registers "QList<KyImageProcessor::Object>" (once per process) so that
    // the lists cross threads through queued connections.
    KyImageProcessor();

    // Analyses one frame and emits updateObjectList with everything found.
    virtual void processVideoFrame(KyReference<KyVideoFrameData> frame) = 0;

signals:
    // The processor's key and the complete list for the frame just analysed
    // (an empty list clears its overlay).
    void updateObjectList(QString key, QList<KyImageProcessor::Object> object_list);

protected:
    ~KyImageProcessor() override;
};

Q_DECLARE_METATYPE(KyImageProcessor::Object)
Q_DECLARE_METATYPE(QList<KyImageProcessor::Object>)

#endif // KYIMAGEPROCESSOR_H
