/*
 * Ties UDP sockets to the Pandar view: the compatibility test refuses a null source before asking
 * for its class, and createPresenter gives each new presenter a newly created parser, so two
 * presenters made here do not share a parser object.
 */
#include "kypandarlidardescriptor.h"

#include "kypandarlidarhdlparser.h"
#include "kypandarlidarpresenter.h"
#include "kysource.h"

KyPandarLiDARDescriptor::KyPandarLiDARDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("pandar-lidar-presenter"), QStringLiteral("PandarLiDAR LiDAR viewer"))
{
}

KyPandarLiDARDescriptor::~KyPandarLiDARDescriptor() = default;

QIcon KyPandarLiDARDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/lidar/ui/pandar.png"));
}

bool KyPandarLiDARDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    return source && source->inherits("KyUDPSocketSource");
}

KyPresenter* KyPandarLiDARDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyPandarLiDARPresenter(new KyPandarLiDARHDLParser, project, source);
}
