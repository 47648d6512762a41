// KyXCPCharacteristicViewDescriptor: the plug-in's root object, the presenter
// kind "xcp-characteristic-view" ("XCP Characteristic viewer") on XCP
// characteristic sources. Registers the view's commands and the QML axis
// formatter type. GUI thread only.
#ifndef KYXCPCHARACTERISTICVIEWDESCRIPTOR_H
#define KYXCPCHARACTERISTICVIEWDESCRIPTOR_H

#include "kysinglesourcepresenterdescriptor.h"

class KyXCPCharacteristicViewDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.xcp.CharacteristicView" FILE "xcppresenter.json")
public:
    KyXCPCharacteristicViewDescriptor();
    ~KyXCPCharacteristicViewDescriptor() override;

    // The seven "XCP.*" commands into the global command map, then
    // "GraphAxisFormatter" 1.0 in "com.drevant.Pelkora".
    void registerGlobalResources() override;
    QIcon getIcon() override;
    // Characteristic sources only.
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYXCPCHARACTERISTICVIEWDESCRIPTOR_H
