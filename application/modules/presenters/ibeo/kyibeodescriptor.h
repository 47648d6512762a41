#ifndef KYIBEODESCRIPTOR_H
#define KYIBEODESCRIPTOR_H

// The plug-in's root object: the "ibeo-lidar-presenter" kind ("IBEO LiDAR
// viewer") on UDP or TCP socket sources. GUI thread.

#include "kysinglesourcepresenterdescriptor.h"

class KyIBEODescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.IBEO" FILE "ibeo.json")
public:
    KyIBEODescriptor();
    ~KyIBEODescriptor() override;

    QIcon getIcon() override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif
