/*
 * Adapts the general lidar presenter by giving its constructor a fixed QML view and overriding
 * title, icon and descriptor lookup; the parser and source pass straight through to the base.
 */
#include "kyvelodynepresenter.h"

#include "kypresenterfactory.h"
#include "kysource.h"

KyVelodynePresenter::KyVelodynePresenter(KyLiDARHDLParser* parser, KyProject* project, KySource* source)
    : KyLiDARPresenter(parser, QUrl(QStringLiteral("qrc:/lidar/ui/VelodyneView.qml")), project, source)
{
}

KyVelodynePresenter::~KyVelodynePresenter() = default;

const QString KyVelodynePresenter::getObjectText()
{
    return objectTextWithSource("Velodyne LIDAR");
}

QIcon KyVelodynePresenter::getIcon()
{
    return QIcon(QStringLiteral(":/lidar/ui/velodyne.png"));
}

KyPresenterDescriptor* KyVelodynePresenter::getDescriptor()
{
    // The id must equal the one KyVelodyneDescriptor gives its base class.
    return KyPresenterFactory::instance()->getDescriptor(QStringLiteral("velodyne-lidar-presenter"));
}
