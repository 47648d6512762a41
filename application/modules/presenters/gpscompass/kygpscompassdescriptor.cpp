// The GPS compass plug-in's descriptor. GUI thread.
#include "kygpscompassdescriptor.h"

#include "kygpscompasspresenter.h"
#include "kygpssource.h"

#include <QtGui/QIcon>

// The first string must stay equal to TypeName in the compass presenter, which finds its
// descriptor through it.
KyGPSCompassDescriptor::KyGPSCompassDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("gps-compass-presenter"), QStringLiteral("GPS Compass"))
{
}

QIcon KyGPSCompassDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/gps.png"));
}

bool KyGPSCompassDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // Null and sources of other types both give a null cast and are refused.
    return qobject_cast<KyGPSSource*>(source) != nullptr;
}

KyPresenter* KyGPSCompassDescriptor::createPresenter(KyProject* project, KySource* source)
{
    // Ownership of the new presenter passes to the caller; nothing is kept here.
    return new KyGPSCompassPresenter(project, source);
}
