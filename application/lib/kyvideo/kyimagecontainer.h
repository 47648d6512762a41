#ifndef KYIMAGECONTAINER_H
#define KYIMAGECONTAINER_H

// Carries one picture into QML and scripts (the video source's QML item,
// the MATLAB QML extension). No parent; the image is held by value.

#include "kyvideo_global.h"

#include <QtCore/QObject>
#include <QtGui/QImage>

class KYVIDEO_EXPORT KyImageContainer : public QObject
{
    Q_OBJECT
public:
    explicit KyImageContainer(const QImage& image);
    ~KyImageContainer() override;

    QImage getImage() const { return m_image; }

private:
    QImage m_image;
};

#endif // KYIMAGECONTAINER_H
