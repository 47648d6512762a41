#ifndef KYHEARTRATEMONITORSOURCEDESCRIPTOR_H
#define KYHEARTRATEMONITORSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the heart-rate monitor source plug-in: the
// "heart-rate-monitor" kind ("Heart rate monitor" in the menu for adding
// sources). create() lets the user pick the sensor in the Bluetooth device
// dialog; newInstance() makes a source without a device; load() one read
// from its project-file element. The plug-in keeps no settings of its own.
// GUI thread.
class KyHeartRateMonitorSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.HeartRateMonitor" FILE "hrmsource.json")
public:
    KyHeartRateMonitorSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYHEARTRATEMONITORSOURCEDESCRIPTOR_H
