#ifndef KYTCPSOURCEDESCRIPTOR_H
#define KYTCPSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the TCP socket source plug-in: the "tcp-socket" kind
// ("TCP socket" in the menu for adding sources). create() asks with the
// "New TCP socket source" dialog whether the source is a client, a server or
// a spy on one of the project's Ethernet sources; newInstance() makes a
// source with its defaults; load() one read from its project-file element.
// GUI thread.
class KyTCPSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.TCP" FILE "tcpsource.json")
public:
    KyTCPSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYTCPSOURCEDESCRIPTOR_H
