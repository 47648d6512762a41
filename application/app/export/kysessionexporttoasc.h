#ifndef KYSESSIONEXPORTTOASC_H
#define KYSESSIONEXPORTTOASC_H

#include "kysessionexport.h"

// "Export session to Vector ASC": the CAN and CAN FD records of all log
// data files of a session, merged by time, as one Vector ASC log (one
// channel per log data file). Statistics and other internal frames give no
// line. Added to KySessionActionFactory by the main window.
class KySessionExportToASC : public KySessionExport
{
    Q_OBJECT
public:
    KySessionExportToASC();

    const QString getObjectText() override;

    void exportSession(KySession* session, const QString& path, const std::atomic<bool>* running,
                       std::atomic<quint64>* progress) override;

protected:
    ~KySessionExportToASC() override;
};

#endif // KYSESSIONEXPORTTOASC_H
