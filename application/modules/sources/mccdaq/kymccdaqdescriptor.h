#ifndef KYMCCDAQDESCRIPTOR_H
#define KYMCCDAQDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the DAQ board source plug-in: the "mccdaq-device" kind
// ("MccDAQ device" in the menu for adding sources). The constructor builds
// the source kind's table of sensor values; registerGlobalResources()
// initialises the vendor library once. create() asks with the "New MccDAQ
// device source" dialog for board, range and channel counts; newInstance()
// makes a source with the defaults; load() one read from its project-file
// element. GUI thread.
class KyMccdaqDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.MccDAQ" FILE "mccdaqsource.json")
public:
    KyMccdaqDescriptor();

    void registerGlobalResources() override;
    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYMCCDAQDESCRIPTOR_H
