#ifndef KYGPSCOMPASSDESCRIPTOR_H
#define KYGPSCOMPASSDESCRIPTOR_H

#include "kysinglesourcepresenterdescriptor.h"

// Root object of the GPS compass plug-in: "gps-compass-presenter", "GPS
// Compass"; accepts GPS sources only. GUI thread.
class KyGPSCompassDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.GPSCompass" FILE "gpscompass.json")
public:
    KyGPSCompassDescriptor();

    QIcon getIcon() override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYGPSCOMPASSDESCRIPTOR_H
