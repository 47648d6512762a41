// The video source plug-in's descriptor. GUI thread.
#include "kyvideosourcedescriptor.h"

#include "kydialogrunner.h"
#include "kynewvideosourcedialog.h"
#include "kyvideosource.h"
#include "kyvideosourceqmlitem.h"

#include <QtGui/QIcon>

KyVideoSourceDescriptor::KyVideoSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("video-stream"), QStringLiteral("Video stream"))
{
    KyVideoSource::registerProjectSecrets();
}

void KyVideoSourceDescriptor::registerGlobalResources()
{
    KyVideoSourceQMLItem::registerQmlType();
}

QIcon KyVideoSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/camera.png"));
}

KyDataSource* KyVideoSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    Q_UNUSED(project)
    KyNewVideoSourceDialog dialog(parent);
    // Modal through the dialog's own event loop.
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;
    auto* source = new KyVideoSource(dialog.getDeviceIndex(), dialog.getDeviceName());
    source->setFrameRate(dialog.getFrameRate());
    source->setSyncDelay(dialog.getSyncDelay());
    return source;
}

KyDataSource* KyVideoSourceDescriptor::newInstance(KyProject* project)
{
    Q_UNUSED(project)
    return new KyVideoSource(-1, QStringLiteral("Video Playback only"));
}

KyDataSource* KyVideoSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyVideoSource(0, QString());
    source->load(project, element);
    return source;
}
