#include "kyprojectqmlproxy.h"

#include "kycomponent.h"
#include "kyproject.h"

KyProjectQMLProxy::KyProjectQMLProxy(KyProject* project)
    : QObject(project)
    , m_project(project)
{
    // By signature: the component classes of the arguments need not be
    // complete here.
    connect(project, SIGNAL(newSourceAdded(KySource*)), this, SIGNAL(sourceChanged()));
    connect(project, SIGNAL(newPresenterAdded(KyPresenter*)), this, SIGNAL(presenterChanged()));
    connect(project, SIGNAL(newScriptletAdded(KyScriptletComponent*)), this, SIGNAL(scriptletChanged()));
    connect(project, SIGNAL(newTriggerAdded(KyTrigger*)), this, SIGNAL(triggerChanged()));
    connect(project, SIGNAL(newDBCAdded(KyDBCComponent*)), this, SIGNAL(dbcChanged()));
    connect(project, &KyProject::componentRemoved, this, &KyProjectQMLProxy::onComponentRemoved);
}

KyProjectQMLProxy::~KyProjectQMLProxy() = default;

void KyProjectQMLProxy::onComponentRemoved(KyComponent* component)
{
    if (!component)
        return;
    // By class name, so that kinds defined in other libraries count too.
    if (component->inherits("KySource"))
        emit sourceChanged();
    else if (component->inherits("KyPresenter"))
        emit presenterChanged();
    else if (component->inherits("KyTrigger"))
        emit triggerChanged();
    else if (component->inherits("KyDBCComponent"))
        emit dbcChanged();
    else if (component->inherits("KyScriptletComponent"))
        emit scriptletChanged();
}
