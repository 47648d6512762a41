#ifndef KYVIDEOSOURCEDESCRIPTOR_H
#define KYVIDEOSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the video source plug-in: the "video-stream" kind
// ("Video stream" in the menu for adding sources). create() asks with the
// "New video source" dialog for the device, frame rate and sync delay;
// newInstance() makes a playback-only source (the video importer's); load()
// one read from its project-file element. registerGlobalResources()
// registers the QML type VideoView 1.0 in "com.drevant.Pelkora". GUI thread.
class KyVideoSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.Video" FILE "videosource.json")
public:
    KyVideoSourceDescriptor();

    void registerGlobalResources() override;
    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYVIDEOSOURCEDESCRIPTOR_H
