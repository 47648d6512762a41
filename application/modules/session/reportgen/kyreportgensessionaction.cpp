// The report generator's session action. GUI thread.
#include "kyreportgensessionaction.h"

#include "kyreportgen.h"
#include "kyreportgenlog.h"

#include <QtCore/QDebug>
#include <QtWidgets/QWidget>

const QString KyReportGenSessionAction::getObjectText()
{
    return QStringLiteral("Generate report");
}

void KyReportGenSessionAction::run(QWidget* parent, KyProject* project, KySession* session, QString)
{
    // Held for the length of the call; the last release stops a writer that
    // may still run and destroys the wizard object.
    KyReference<KyReportGen> reportGen(new KyReportGen(project, session));
    qCDebug(lcReportGen) << "Report action" << parent;
    if (parent && parent->metaObject()->indexOfSignal("objectSelected(KyObject*)") >= 0)
        QObject::connect(reportGen.data(), SIGNAL(objectSelected(KyObject*)), parent,
                         SIGNAL(objectSelected(KyObject*)));
    reportGen->showWizard();
}
