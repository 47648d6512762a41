#ifndef KYCANREPLAYBLOCKSOURCEDESCRIPTOR_H
#define KYCANREPLAYBLOCKSOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kysourcedescriptor.h"

// The "can-replay-block" source kind. Kept out of the menu for adding
// sources: replay blocks are made by dropping a log onto a CAN source. Every
// factory operation makes a replay block without CAN source and log; load()
// then reads its element.
class KYCAN_EXPORT KyCANReplayBlockSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    KyCANReplayBlockSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYCANREPLAYBLOCKSOURCEDESCRIPTOR_H
