// The Baidu Maps plug-in's descriptor. GUI thread.
#include "kybaidumapspresenterdescriptor.h"

#include "kybaidumapspresenter.h"
#include "kygpssource.h"

#include <QtGui/QIcon>

// The first string is the key by which KyBaiduMapsPresenter::getDescriptor finds this object, so
// both must change together.
KyBaiduMapsPresenterDescriptor::KyBaiduMapsPresenterDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("baidu-maps-presenter"), QStringLiteral("Baidu Maps viewer"))
{
}

QIcon KyBaiduMapsPresenterDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/google-maps.png"));
}

bool KyBaiduMapsPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // qobject_cast gives null for a null source as well as for another type, so both are refused.
    return qobject_cast<KyGPSSource*>(source) != nullptr;
}

KyPresenter* KyBaiduMapsPresenterDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyBaiduMapsPresenter(project, source);
}
