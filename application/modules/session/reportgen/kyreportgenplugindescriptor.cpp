// The report generator plug-in's descriptor. GUI thread.
#include "kyreportgenplugindescriptor.h"

#include "kyreportgensessionaction.h"
#include "kysessionactionfactory.h"

// Registers the report action with the shared session action factory during construction; the
// KyReference wraps the new action before it is handed over.
KyReportGenPluginDescriptor::KyReportGenPluginDescriptor()
    : KyPluginDescriptor(QStringLiteral("report-gen"), QStringLiteral("Session report generator"))
{
    KySessionActionFactory::instance()->addSessionAction(
        KyReference<KySessionAction>(new KyReportGenSessionAction));
}
