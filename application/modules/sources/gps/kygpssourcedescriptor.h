#ifndef KYGPSSOURCEDESCRIPTOR_H
#define KYGPSSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the GPS source plug-in: the "gps-device" kind ("GPS
// device" in the menu for adding sources). create() asks with the "New GPS
// Source" dialog for the connection; newInstance() makes a source on the
// first serial port (the session importer's); load() one read from its
// project-file element. registerGlobalResources() registers the QML type
// "NMEADataListener" 1.0 of "com.drevant.Pelkora". GUI thread.
class KyGPSSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.GPS" FILE "gpssource.json")
public:
    KyGPSSourceDescriptor();

    void registerGlobalResources() override;
    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYGPSSOURCEDESCRIPTOR_H
