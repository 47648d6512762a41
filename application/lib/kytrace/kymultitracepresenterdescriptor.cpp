#include "kymultitracepresenterdescriptor.h"

#include "kycandbcsetupwidget.h"
#include "kymultitracepresenter.h"

#include <QtGui/QIcon>

namespace {
KyMultiTracePresenterDescriptor* multiTraceInstance = nullptr;
}

KyMultiTracePresenterDescriptor::KyMultiTracePresenterDescriptor()
    : KyMultiSourcePresenterDescriptor(QStringLiteral("multi-trace-presenter"), QStringLiteral("Multi Trace"))
{
    if (!multiTraceInstance)
        multiTraceInstance = this;
}

KyMultiTracePresenterDescriptor::~KyMultiTracePresenterDescriptor()
{
    if (multiTraceInstance == this)
        multiTraceInstance = nullptr;
}

KyMultiTracePresenterDescriptor* KyMultiTracePresenterDescriptor::instance()
{
    if (!multiTraceInstance)
        new KyMultiTracePresenterDescriptor; // lives for the rest of the process
    return multiTraceInstance;
}

QIcon KyMultiTracePresenterDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/presenter.png"));
}

QWidget* KyMultiTracePresenterDescriptor::createPresenterPropertyWidget(KyProject* project)
{
    return new KyCANDBCSetupWidget(project);
}

void KyMultiTracePresenterDescriptor::parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget)
{
    auto* multi = qobject_cast<KyMultiTracePresenter*>(presenter);
    auto* setup = qobject_cast<KyCANDBCSetupWidget*>(widget);
    if (multi && setup)
        multi->setDBCComponent(setup->getDBCComponent().data());
}

KyPresenter* KyMultiTracePresenterDescriptor::createPresenter(KyProject* project,
                                                              const QList<KyReference<KySource>>& sources)
{
    return new KyMultiTracePresenter(project, sources);
}
