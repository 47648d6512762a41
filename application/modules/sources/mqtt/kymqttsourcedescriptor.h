#ifndef KYMQTTSOURCEDESCRIPTOR_H
#define KYMQTTSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the MQTT source plug-in: the "mqtt-broker-source" kind
// ("MQTT broker" in the menu for adding sources). create() asks for the
// broker URL and the topic filter; newInstance() makes a source for the
// broker on this machine; load() one read from its project-file element.
// GUI thread.
class KyMQTTSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.MQTT" FILE "mqttsource.json")
public:
    KyMQTTSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYMQTTSOURCEDESCRIPTOR_H
