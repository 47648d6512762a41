/*
 * Offers the RoboSense presenter for UDP socket sources; a null source is refused before its class
 * is asked for, and the presenter is created from project and source alone, with no parser passed
 * in.
 */
#include "kyrobosensedescriptor.h"

#include "kyrobosensepresenter.h"
#include "kysource.h"

KyRobosenseDescriptor::KyRobosenseDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("robosense-lidar-presenter"), QStringLiteral("Robosense LiDAR viewer"))
{
}

KyRobosenseDescriptor::~KyRobosenseDescriptor() = default;

QIcon KyRobosenseDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/lidar/ui/robosense.png"));
}

bool KyRobosenseDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    return source && source->inherits("KyUDPSocketSource");
}

KyPresenter* KyRobosenseDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyRobosensePresenter(project, source);
}
