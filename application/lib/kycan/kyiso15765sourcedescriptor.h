#ifndef KYISO15765SOURCEDESCRIPTOR_H
#define KYISO15765SOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kysourcedescriptor.h"

// The "iso15765-tp" source kind ("ISO15765 Transport Protocol" in the menu
// for adding sources). create() asks for the CAN source with the "Attach to
// CAN source" dialog; newInstance() and load() make a source without CAN
// source (load then binds the one its element names).
class KYCAN_EXPORT KyISO15765SourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    KyISO15765SourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

// The library's static instance.
KYCAN_EXPORT KySourceDescriptor* kyISO15765SourceDescriptor();

#endif // KYISO15765SOURCEDESCRIPTOR_H
