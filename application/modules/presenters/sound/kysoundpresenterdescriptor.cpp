// The sound presenter plug-in's descriptor. GUI thread.
#include "kysoundpresenterdescriptor.h"

#include "kysoundpresenter.h"
#include "kysoundsource.h"

#include <QtGui/QIcon>

KySoundPresenterDescriptor::KySoundPresenterDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("sound-presenter"), QStringLiteral("Sound visualizer"))
{
}

QIcon KySoundPresenterDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/audio-wave.png"));
}

bool KySoundPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // qobject_cast yields null for a null source as well as for one of another class, so both
    // count as incompatible.
    return qobject_cast<KySoundSource*>(source) != nullptr;
}

KyPresenter* KySoundPresenterDescriptor::createPresenter(KyProject* project, KySource* source)
{
    // A null source is passed on as it is, since the presenter's constructor accepts one.
    return new KySoundPresenter(project, source);
}
