#ifndef KYVELODYNEPRESENTER_H
#define KYVELODYNEPRESENTER_H

// The "velodyne-lidar-presenter" presenter: the lidar point-cloud presenter with its own
// title, icon and descriptor. GUI thread (reverse playback as the base).

#include "kylidarpresenter.h"

class KyVelodynePresenter : public KyLiDARPresenter
{
    Q_OBJECT
public:
    // source may be null (a presenter being loaded).
    KyVelodynePresenter(KyLiDARHDLParser* parser, KyProject* project, KySource* source);

    // "Velodyne LIDAR" with its index, then " - " and the source's text when it has one.
    const QString getObjectText() override;
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;

protected:
    ~KyVelodynePresenter() override;
};

#endif
