#include "kymultitracepresenterdescriptor.h"

#include "kycandbcsetupwidget.h"
#include "kymultitracepresenter.h"

#include <QtGui/QIcon>

namespace {
KyMultiTracePresenterDescriptor* the_instance = nullptr;
}

KyMultiTracePresenterDescriptor::KyMultiTracePresenterDescriptor()
    : KyMultiSourcePresenterDescriptor(QStringLiteral("multi-trace-presenter"), QStringLiteral("Multi Trace"))
{
    if (!the_instance)
        the_instance = this;
}

KyMultiTracePresenterDescriptor::~KyMultiTracePresenterDescriptor()
{
    if (the_instance == this)
        the_instance = nullptr;
}

KyMultiTracePresenterDescriptor* KyMultiTracePresenterDescriptor::instance()
{
    if (!the_instance)
        new KyMultiTracePresenterDescriptor; // lives for the rest of the process
    return the_instance;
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
