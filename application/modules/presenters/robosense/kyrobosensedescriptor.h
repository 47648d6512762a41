#ifndef KYROBOSENSEDESCRIPTOR_H
#define KYROBOSENSEDESCRIPTOR_H

// The plug-in's root object: the "robosense-lidar-presenter" kind
// ("Robosense LiDAR viewer") on UDP socket sources. GUI thread.

#include "kysinglesourcepresenterdescriptor.h"

class KyRobosenseDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.RobosenseLiDAR" FILE "robosense.json")
public:
    KyRobosenseDescriptor();
    ~KyRobosenseDescriptor() override;

    QIcon getIcon() override;
    // A source whose class inherits KyUDPSocketSource (by name).
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif
