#ifndef KYCANEXPORTTOBLF_H
#define KYCANEXPORTTOBLF_H

#include "kycan_global.h"
#include "kyexporter.h"

#include <atomic>

// "Export to Vector BLF" of a CAN or CAN FD log: one BLF file (channel 1)
// with CAN messages, CAN FD messages, error frames and the bus-load
// statistics as driver statistics. exportLogFile runs on the GUI thread
// and returns when the export thread has ended; messages go to the log
// file's log. A write error (a full device) logs "Failed to write file"
// and removes the incomplete target; a cancelled export closes a valid,
// shorter file.
class KYCAN_EXPORT KyCANExportToBLF : public KyExporter
{
    Q_OBJECT
public:
    explicit KyCANExportToBLF(KyDataSource* source);

    // "Export to Vector BLF"
    const QString getObjectText() override;
    // "BLF files (*.blf)"
    QString getFileExtension() override;

    // Per cent of the messages written so far; written by the export
    // thread, read by the GUI thread.
    qint64 progress() const { return m_progress.load(); }

public slots:
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyCANExportToBLF() override;

private:
    // Export thread.
    void exportOnThread(KyDataSource* source, KyLogDataFile* file, const QString& path,
                        const std::atomic<bool>& running);

    std::atomic<qint64> m_progress{0};
};

#endif // KYCANEXPORTTOBLF_H
