#ifndef KYLINSOURCEDESCRIPTOR_H
#define KYLINSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the LIN source plug-in: the "lin-device" kind ("LIN
// device" in the menu for adding sources). create() asks for channel, mode
// and bit rate with the "New LIN source" dialog; newInstance() makes a
// source without channel (device 0); load() one read from its project-file
// element. GUI thread.
class KyLINSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.LIN" FILE "linsource.json")
public:
    KyLINSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYLINSOURCEDESCRIPTOR_H
