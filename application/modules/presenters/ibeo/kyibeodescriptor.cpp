/*
 * Describes the viewer kind to the host: it accepts or refuses a source by its type and then
 * builds the presenter for it, keeping no state of its own.
 */
#include "kyibeodescriptor.h"

#include "kyibeopresenter.h"
#include "kytcpsocketsource.h"
#include "kyudpsocketsource.h"

KyIBEODescriptor::KyIBEODescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("ibeo-lidar-presenter"), QStringLiteral("IBEO LiDAR viewer"))
{
}

KyIBEODescriptor::~KyIBEODescriptor() = default;

QIcon KyIBEODescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/ibeo/ui/ibeo.png"));
}

bool KyIBEODescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // Either type is enough; a null source fails both casts and is refused.
    return qobject_cast<KyUDPSocketSource*>(source) || qobject_cast<KyTCPSocketSource*>(source);
}

KyPresenter* KyIBEODescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyIBEOPresenter(project, source);
}
