#ifndef KYGPSEXPORTNMEA_H
#define KYGPSEXPORTNMEA_H

// "Export NMEA data" of a GPS log: the NMEA sentences the fixes were made
// from, back into a plain text file. The source owns the exporter; GUI
// thread (the writing runs on a KyGPSNMEAExporterThread).

#include "kyexporter.h"
#include "kygps_global.h"

class KYGPS_EXPORT KyGPSExportNMEA : public KyExporter
{
    Q_OBJECT
public:
    explicit KyGPSExportNMEA(KyDataSource* source);

    // "Export NMEA data"
    const QString getObjectText() override;
    // "Text files (*.txt)"
    QString getFileExtension() override;

public slots:
    // Returns when the export has ended or was aborted ("Abort Export" of
    // the progress dialog). A log without its ".data" companion holds no
    // NMEA text: only a message is logged, no dialog opens, nothing is
    // written.
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyGPSExportNMEA() override;
};

#endif // KYGPSEXPORTNMEA_H
