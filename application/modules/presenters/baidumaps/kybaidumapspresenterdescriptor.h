#ifndef KYBAIDUMAPSPRESENTERDESCRIPTOR_H
#define KYBAIDUMAPSPRESENTERDESCRIPTOR_H

#include "kysinglesourcepresenterdescriptor.h"

// Root object of the Baidu Maps plug-in: "baidu-maps-presenter", "Baidu
// Maps viewer"; accepts GPS sources only. GUI thread.
class KyBaiduMapsPresenterDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.BaiduMaps" FILE "baidumaps.json")
public:
    KyBaiduMapsPresenterDescriptor();

    QIcon getIcon() override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYBAIDUMAPSPRESENTERDESCRIPTOR_H
