#include "kycantracepresenterdescriptor.h"

#include "kycantracepresenter.h"
#include "kysource.h"

#include <QtGui/QIcon>

namespace {
KyCANTracePresenterDescriptor* canTraceInstance = nullptr;
}

KyCANTracePresenterDescriptor::KyCANTracePresenterDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("can-trace-presenter"), QStringLiteral("CAN trace"))
{
    disableInMenu();
    if (!canTraceInstance)
        canTraceInstance = this;
}

KyCANTracePresenterDescriptor::~KyCANTracePresenterDescriptor()
{
    if (canTraceInstance == this)
        canTraceInstance = nullptr;
}

KyCANTracePresenterDescriptor* KyCANTracePresenterDescriptor::instance()
{
    if (!canTraceInstance)
        new KyCANTracePresenterDescriptor; // lives for the rest of the process
    return canTraceInstance;
}

QIcon KyCANTracePresenterDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/can-trace.png"));
}

bool KyCANTracePresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    return source && source->inherits("KyCANSource");
}

KyPresenter* KyCANTracePresenterDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyCANTracePresenter(project, KyReference<KySource>(source));
}
