#ifndef KYPANDARLIDARDESCRIPTOR_H
#define KYPANDARLIDARDESCRIPTOR_H

// The plug-in's root object: the "pandar-lidar-presenter" presenter kind ("PandarLiDAR LiDAR viewer"), on
// UDP socket sources. Constructed by the plug-in loader; GUI thread.

#include "kysinglesourcepresenterdescriptor.h"

class KyPandarLiDARDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.PandarLiDAR" FILE "pandarlidar.json")
public:
    KyPandarLiDARDescriptor();
    ~KyPandarLiDARDescriptor() override;

    QIcon getIcon() override;
    // A source whose class inherits KyUDPSocketSource (by name: the plug-in
    // does not link the Ethernet library).
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif
