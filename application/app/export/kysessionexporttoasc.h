#ifndef KYSESSIONEXPORTTOASC_H
#define KYSESSIONEXPORTTOASC_H

#include "kysessionexport.h"

// "Export session to Vector ASC": the CAN and CAN FD records of all log
// data files of a session, merged by time, as one Vector ASC log (one
// channel per log data file). Statistics and other internal frames give no
// line. Records before the session's time zero move the file's start back to
// the earliest one's whole second. Added to KySessionActionFactory by the
// main window.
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

private:
    // One pass, times counted from origin; false when it failed (said).
    // earliest: lowered to a frame time before origin (nothing more is
    // written then).
    bool exportFrom(KySession* session, const QString& path, const std::atomic<bool>* running,
                    std::atomic<quint64>* progress, qint64 origin, qint64& earliest);
};

#endif // KYSESSIONEXPORTTOASC_H
