#include "kypresenterdescriptor.h"

#include "kypresenterfactory.h"

KyPresenterDescriptor::KyPresenterDescriptor(const QString& name, const QString& description)
    : KyPluginDescriptor(name, description)
{
    KyPresenterFactory::instance()->registerPresenter(this);
}

KyPresenterDescriptor::~KyPresenterDescriptor()
{
    KyPresenterFactory::instance()->unregisterPresenter(this);
}

KyPresenter* KyPresenterDescriptor::create(KyProject*, KySource*)
{
    return nullptr;
}

QWidget* KyPresenterDescriptor::createPresenterPropertyWidget(KyProject*)
{
    return nullptr;
}

void KyPresenterDescriptor::parsePresenterPropertyWidget(KyPresenter*, QWidget*) {}

bool KyPresenterDescriptor::isSourceCompatible(KySource*, KyPresenter*)
{
    return true;
}
