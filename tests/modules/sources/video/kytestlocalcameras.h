#ifndef KYTESTLOCALCAMERAS_H
#define KYTESTLOCALCAMERAS_H

// The local cameras the video source plug-in's tests list: entries as the
// camera back end names them, at device indices from firstIndex on. Set
// with KyLocalCameraBackend::setCurrent(); opens nothing.

#include "kylocalcamerabackend.h"

#include <QtCore/QStringList>

class KyTestLocalCameras : public KyLocalCameraBackend
{
public:
    explicit KyTestLocalCameras(int firstIndex) : m_firstIndex(firstIndex) {}

    QStringList entries;
    QList<KyLocalCamera> cameras() override
    {
        QList<KyLocalCamera> list;
        for (int i = 0; i < entries.size(); ++i)
            list << KyLocalCamera{entries.at(i), m_firstIndex + i};
        return list;
    }

    static QString camA() { return QStringLiteral("V4L[dev-id:usb-Acme_A] Acme Cam A"); }
    static QString camB() { return QStringLiteral("V4L[dev-id:usb-Acme_B] Acme Cam B"); }

private:
    int m_firstIndex;
};

#endif // KYTESTLOCALCAMERAS_H
