#ifndef KYCANFDSOURCEDESCRIPTOR_H
#define KYCANFDSOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kysourcedescriptor.h"

// The "can-fd-device" source kind ("CAN FD device" in the menu for adding sources).
// create() asks for the channel and both bit timings with the new CAN FD source
// dialog; newInstance() makes a source without channel (device index -1);
// load() one read from its project-file element.
class KYCAN_EXPORT KyCANFDSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    KyCANFDSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYCANFDSOURCEDESCRIPTOR_H
