#ifndef KYCANSTACKEDSOURCEDESCRIPTOR_H
#define KYCANSTACKEDSOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kysourcedescriptor.h"

class KyCANSource;
class KyCANStackedSource;

// The kinds of source stacked on a CAN source (the car icon in the menu for
// adding sources). create() asks for the CAN source with the "Attach to CAN
// source" dialog; newInstance() and load() make a source without CAN source
// (load then binds the one its element names). A kind only says how its
// source is made (newSource).
class KYCAN_EXPORT KyCANStackedSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
public:
    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;

protected:
    KyCANStackedSourceDescriptor(const QString& name, const QString& description);

    // A new source of the kind on canSource (may be null).
    virtual KyCANStackedSource* newSource(KyProject* project, KyCANSource* canSource) = 0;
};

#endif // KYCANSTACKEDSOURCEDESCRIPTOR_H
