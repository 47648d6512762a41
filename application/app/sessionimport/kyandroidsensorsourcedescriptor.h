#ifndef KYANDROIDSENSORSOURCEDESCRIPTOR_H
#define KYANDROIDSENSORSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The "android-sensor-device" kind ("Android sensor" in the menu for adding
// sources), a static object of the main program. create() asks in the "New
// Android sensor" dialog; newInstance() and load() make a source of sensor
// type 0 (load then reads its element). GUI thread.
class KyAndroidSensorSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    KyAndroidSensorSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYANDROIDSENSORSOURCEDESCRIPTOR_H
