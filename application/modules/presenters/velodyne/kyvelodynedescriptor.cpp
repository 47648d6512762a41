/*
 * Announces the presenter kind through the id and title given to the base class, and builds each
 * presenter together with a new parser that is handed to its constructor.
 */
#include "kyvelodynedescriptor.h"

#include "kylidarhdlparser.h"
#include "kyvelodynepresenter.h"
#include "kysource.h"

KyVelodyneDescriptor::KyVelodyneDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("velodyne-lidar-presenter"), QStringLiteral("Velodyne LiDAR viewer"))
{
}

KyVelodyneDescriptor::~KyVelodyneDescriptor() = default;

QIcon KyVelodyneDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/lidar/ui/velodyne.png"));
}

bool KyVelodyneDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // The null test guards the call, so a missing source counts as incompatible.
    return source && source->inherits("KyUDPSocketSource");
}

KyPresenter* KyVelodyneDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyVelodynePresenter(new KyLiDARHDLParser(1200), project, source);
}
