#include "kycantracepresenterdescriptor.h"

#include "kycantracepresenter.h"
#include "kysource.h"

#include <QtGui/QIcon>

namespace {
KyCANTracePresenterDescriptor* the_instance = nullptr;
}

KyCANTracePresenterDescriptor::KyCANTracePresenterDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("can-trace-presenter"), QStringLiteral("CAN trace"))
{
    disableInMenu();
    if (!the_instance)
        the_instance = this;
}

KyCANTracePresenterDescriptor::~KyCANTracePresenterDescriptor()
{
    if (the_instance == this)
        the_instance = nullptr;
}

KyCANTracePresenterDescriptor* KyCANTracePresenterDescriptor::instance()
{
    if (!the_instance)
        new KyCANTracePresenterDescriptor; // lives for the rest of the process
    return the_instance;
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
