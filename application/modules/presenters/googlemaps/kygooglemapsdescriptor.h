#ifndef KYGOOGLEMAPSDESCRIPTOR_H
#define KYGOOGLEMAPSDESCRIPTOR_H

#include "kysinglesourcepresenterdescriptor.h"

// Root object of the Google Maps plug-in: "google-maps-presenter", "Google
// Maps viewer"; accepts GPS sources only. GUI thread.
class KyGoogleMapsDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.GoogleMaps" FILE "googlemaps.json")
public:
    KyGoogleMapsDescriptor();

    QIcon getIcon() override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYGOOGLEMAPSDESCRIPTOR_H
