#ifndef KYSOUNDSOURCEDESCRIPTOR_H
#define KYSOUNDSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the sound source plug-in: the "sound-device" kind
// ("Sound device" in the menu for adding sources). create() and
// newInstance() make a source with the first input and output devices (no
// dialog: they are chosen on the property page); load() one read from its
// project-file element. GUI thread.
class KySoundSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.Sound" FILE "soundsource.json")
public:
    KySoundSourceDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYSOUNDSOURCEDESCRIPTOR_H
