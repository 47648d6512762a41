#ifndef KYETHERNETEXPORTTOPCAP_H
#define KYETHERNETEXPORTTOPCAP_H

// "Export to PCAP" of an Ethernet source's log data files. exportLogFile
// runs on the GUI thread with a progress dialog and returns when the export
// thread (KyEthernetExportToPCAPThread) has ended.

#include "kyethernet_global.h"
#include "kyexporter.h"

class KYETHERNET_EXPORT KyEthernetExportToPCAP : public KyExporter
{
    Q_OBJECT
public:
    // Owned by source (KyDataSource::addExporter).
    explicit KyEthernetExportToPCAP(KyDataSource* source);

    // "Export to PCAP"
    const QString getObjectText() override;
    // "PCAP files (*.pcap)"
    QString getFileExtension() override;

public slots:
    // Writes the frames of log_data_file into a classic PCAP file
    // (microsecond stamps, Ethernet link type). Failures go to the source's
    // log and to lastExportError(); a failed export removes the file it
    // started. "Abort Export" keeps a valid file of the frames written.
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyEthernetExportToPCAP() override;
};

#endif // KYETHERNETEXPORTTOPCAP_H
