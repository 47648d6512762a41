#include "kysourcedescriptor.h"

#include "kysourcefactory.h"

KySourceDescriptor::KySourceDescriptor(const QString& name, const QString& description)
    : KyPluginDescriptor(name, description)
{
    KySourceFactory::instance()->registerSource(this);
}

KySourceDescriptor::~KySourceDescriptor()
{
    KySourceFactory::instance()->unregisterSource(this);
}
