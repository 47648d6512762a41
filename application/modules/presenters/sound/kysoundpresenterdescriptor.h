#ifndef KYSOUNDPRESENTERDESCRIPTOR_H
#define KYSOUNDPRESENTERDESCRIPTOR_H

#include "kysinglesourcepresenterdescriptor.h"

// Root object of the sound presenter plug-in: "sound-presenter", "Sound
// visualizer"; accepts sound sources only. GUI thread.
class KySoundPresenterDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.SoundVisualizer" FILE "soundpresenter.json")
public:
    KySoundPresenterDescriptor();

    QIcon getIcon() override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYSOUNDPRESENTERDESCRIPTOR_H
