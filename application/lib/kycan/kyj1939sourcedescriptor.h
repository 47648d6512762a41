#ifndef KYJ1939SOURCEDESCRIPTOR_H
#define KYJ1939SOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kysourcedescriptor.h"

// The "j1939-tp" source kind ("J1939 Transport Protocol" in the menu for
// adding sources). create() asks for the CAN source with the "Attach to CAN
// source" dialog; newInstance() and load() make a source without CAN source
// (load then binds the one its element names).
class KYCAN_EXPORT KyJ1939SourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    KyJ1939SourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

// The library's static instance.
KYCAN_EXPORT KySourceDescriptor* kyJ1939SourceDescriptor();

#endif // KYJ1939SOURCEDESCRIPTOR_H
