#ifndef KYPANDARLIDARPRESENTER_H
#define KYPANDARLIDARPRESENTER_H

// The "pandar-lidar-presenter" presenter: the lidar point-cloud presenter with its own
// title, icon and descriptor. GUI thread (reverse playback as the base).

#include "kylidarpresenter.h"

class KyPandarLiDARPresenter : public KyLiDARPresenter
{
    Q_OBJECT
public:
    // source may be null (a presenter being loaded).
    KyPandarLiDARPresenter(KyLiDARHDLParser* parser, KyProject* project, KySource* source);

    // "Pandar LIDAR" with its index, then " - " and the source's text when it has one.
    const QString getObjectText() override;
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;

protected:
    ~KyPandarLiDARPresenter() override;
};

#endif
