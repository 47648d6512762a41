// The video stream presenter plug-in's descriptor. GUI thread.
#include "kyvideopresenterdescriptor.h"

#include "kysource.h"
#include "kyvideopresenter.h"

#include <QtGui/QIcon>

// Gives the base class this presenter's kind and menu text, accepts or refuses a source, and
// builds the presenter for it.
KyVideoPresenterDescriptor::KyVideoPresenterDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("video-stream-presenter"), QStringLiteral("Video presentation"))
{
}

QIcon KyVideoPresenterDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/presenter.png"));
}

bool KyVideoPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // The null test comes first, as inherits() is called through the pointer; no source means not
    // compatible.
    return source && source->inherits("KyVideoSource");
}

KyPresenter* KyVideoPresenterDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyVideoPresenter(project, KyReference<KySource>(source));
}
