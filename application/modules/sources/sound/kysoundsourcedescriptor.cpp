// The sound source plug-in's descriptor. GUI thread.
#include "kysoundsourcedescriptor.h"

#include "kysoundsource.h"

#include <QtGui/QIcon>

KySoundSourceDescriptor::KySoundSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("sound-device"), QStringLiteral("Sound device"))
{
}

QIcon KySoundSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/sound.png"));
}

KyDataSource* KySoundSourceDescriptor::create(KyProject* project, QWidget*)
{
    return new KySoundSource(project);
}

KyDataSource* KySoundSourceDescriptor::newInstance(KyProject* project)
{
    return new KySoundSource(project);
}

KyDataSource* KySoundSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KySoundSource(project);
    source->load(project, element);
    return source;
}
