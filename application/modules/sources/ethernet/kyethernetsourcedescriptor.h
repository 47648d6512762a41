#ifndef KYETHERNETSOURCEDESCRIPTOR_H
#define KYETHERNETSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the Ethernet source plug-in: the "ethernet-device"
// kind ("Ethernet device" in the menu for adding sources). create() asks for
// the adapter with the "New Ethernet source" dialog; newInstance() makes a
// source without adapter ("<unknown>", index -1); load() one read from its
// project-file element. Making the descriptor also registers the "PCAP"
// session importer. GUI thread.
class KyEthernetSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.Ethernet" FILE "ethernetsource.json")
public:
    KyEthernetSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYETHERNETSOURCEDESCRIPTOR_H
