#ifndef KYREPORTGENSESSIONACTION_H
#define KYREPORTGENSESSIONACTION_H

#include "kysessionaction.h"

// "Generate report" in a session's context menu: opens the report wizard on
// that session, modally. GUI thread.
class KyReportGenSessionAction : public KySessionAction
{
    Q_OBJECT
public:
    const QString getObjectText() override;
    // path is not used: the wizard asks for the output file.
    void run(QWidget* parent, KyProject* project, KySession* session, QString path) override;
};

#endif // KYREPORTGENSESSIONACTION_H
