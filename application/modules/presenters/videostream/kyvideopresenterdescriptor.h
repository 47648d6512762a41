#ifndef KYVIDEOPRESENTERDESCRIPTOR_H
#define KYVIDEOPRESENTERDESCRIPTOR_H

#include "kysinglesourcepresenterdescriptor.h"

// The root object of the video stream presenter plug-in: the kind
// "video-stream-presenter" ("Video presentation" in the menu for adding
// presenters). It accepts video sources, tested by class name since the
// plug-in does not link the video source's library. GUI thread.
class KyVideoPresenterDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.presenter.VideoStream" FILE "videostream.json")
public:
    KyVideoPresenterDescriptor();

    QIcon getIcon() override;
    // True for a source whose class is or derives from KyVideoSource.
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    // A new KyVideoPresenter (source null while a project is read).
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYVIDEOPRESENTERDESCRIPTOR_H
