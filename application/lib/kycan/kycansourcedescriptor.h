#ifndef KYCANSOURCEDESCRIPTOR_H
#define KYCANSOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kysourcedescriptor.h"

// The "can-device" source kind ("CAN device" in the menu for adding sources).
// create() asks for the channel and bus parameters with the new CAN source
// dialog; newInstance() makes a source without channel (device index -1);
// load() one read from its project-file element.
class KYCAN_EXPORT KyCANSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    KyCANSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYCANSOURCEDESCRIPTOR_H
