#ifndef KYXCPSOURCEDESCRIPTOR_H
#define KYXCPSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the XCP source plug-in: the "xcp-tp" kind ("XCP
// Transport Protocol" in the menu for adding sources). create() asks with
// the "New XCP source" dialog for the master source (a CAN, CAN FD, TCP
// socket or UDP socket source of the project) and the A2L file;
// newInstance() makes a source without master source; load() one read from
// its project-file element. The sources' log messages go to the project's.
// GUI thread.
class KyXCPSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.XCP" FILE "xcpsource.json")
public:
    KyXCPSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYXCPSOURCEDESCRIPTOR_H
