// The Google Maps plug-in's descriptor. GUI thread.
#include "kygooglemapsdescriptor.h"

#include "kygooglemapspresenter.h"
#include "kygpssource.h"

#include <QtGui/QIcon>

// KyGoogleMapsPresenter::getDescriptor looks this object up by the first string; a change here
// alone would break that lookup.
KyGoogleMapsDescriptor::KyGoogleMapsDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("google-maps-presenter"), QStringLiteral("Google Maps viewer"))
{
}

QIcon KyGoogleMapsDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/google-maps.png"));
}

bool KyGoogleMapsDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // A null source fails the cast just as a source of another type does, so createPresenter's
    // null case is not offered here.
    return qobject_cast<KyGPSSource*>(source) != nullptr;
}

KyPresenter* KyGoogleMapsDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyGoogleMapsPresenter(project, source);
}
