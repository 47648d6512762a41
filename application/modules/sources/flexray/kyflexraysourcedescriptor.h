#ifndef KYFLEXRAYSOURCEDESCRIPTOR_H
#define KYFLEXRAYSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the FlexRay source plug-in: the "flexray-device" kind
// ("FlexRay device" in the menu for adding sources). create() asks for the
// channel and the bit rate with the "New FlexRay source" dialog (the cluster
// configuration is edited in the source's property page); newInstance()
// makes a source without channel (device 0); load() one read from its
// project-file element. GUI thread.
class KyFlexRaySourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.FlexRay" FILE "flexraysource.json")
public:
    KyFlexRaySourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYFLEXRAYSOURCEDESCRIPTOR_H
