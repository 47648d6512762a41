#ifndef KYVELODYNEDESCRIPTOR_H
#define KYVELODYNEDESCRIPTOR_H

// The plug-in's root object: the "velodyne-lidar-presenter" presenter kind ("Velodyne LiDAR viewer"), on
// UDP socket sources. Constructed by the plug-in loader; GUI thread.

#include "kysinglesourcepresenterdescriptor.h"

class KyVelodyneDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.VelodyneLiDAR" FILE "velodyne.json")
public:
    KyVelodyneDescriptor();
    ~KyVelodyneDescriptor() override;

    QIcon getIcon() override;
    // A source whose class inherits KyUDPSocketSource (by name: the plug-in
    // does not link the Ethernet library).
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif
