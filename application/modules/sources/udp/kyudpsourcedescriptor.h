#ifndef KYUDPSOURCEDESCRIPTOR_H
#define KYUDPSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the UDP socket source plug-in: the "udp-socket" kind
// ("UDP socket" in the menu for adding sources). create() asks with the
// "New UDP socket source" dialog whether the source is a client, a server or
// a spy on one of the project's Ethernet sources; newInstance() makes a
// source with its defaults; load() one read from its project-file element.
// GUI thread.
class KyUDPSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.UDP" FILE "udpsource.json")
public:
    KyUDPSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYUDPSOURCEDESCRIPTOR_H
