#ifndef KYRAWRS232DESCRIPTOR_H
#define KYRAWRS232DESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the generic serial device source plug-in: the
// "raw-rs232-device" kind ("Generic RS232 device" in the menu for adding
// sources). create() asks with the "New Generic RS232 Source" dialog for the
// port and its line settings; newInstance() makes a source with the
// defaults; load() one read from its project-file element. GUI thread.
class KyRawRS232Descriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.RawRS232" FILE "rawrs232source.json")
public:
    KyRawRS232Descriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYRAWRS232DESCRIPTOR_H
