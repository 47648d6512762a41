#ifndef KYCANFDREPLAYBLOCKSOURCEDESCRIPTOR_H
#define KYCANFDREPLAYBLOCKSOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kysourcedescriptor.h"

// The "can-fd-replay-block" source kind. Kept out of the menu for adding
// sources: replay blocks are made by dropping a CAN FD log onto a CAN FD source. Every
// factory operation makes a replay block without CAN FD source and log; load()
// then reads its element.
class KYCAN_EXPORT KyCANFDReplayBlockSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    KyCANFDReplayBlockSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYCANFDREPLAYBLOCKSOURCEDESCRIPTOR_H
