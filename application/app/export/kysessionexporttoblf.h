#ifndef KYSESSIONEXPORTTOBLF_H
#define KYSESSIONEXPORTTOBLF_H

#include "kysessionexport.h"

// "Export session to Vector BLF": the CAN and CAN FD records of all log
// data files of a session, merged by time, as one BLF file (one channel per
// log data file) with driver statistics from the bus-load records. Added to
// KySessionActionFactory by the main window, before the ASC export.
class KySessionExportToBLF : public KySessionExport
{
    Q_OBJECT
public:
    KySessionExportToBLF();

    const QString getObjectText() override;

    void exportSession(KySession* session, const QString& path, const std::atomic<bool>* running,
                       std::atomic<quint64>* progress) override;

protected:
    ~KySessionExportToBLF() override;
};

#endif // KYSESSIONEXPORTTOBLF_H
