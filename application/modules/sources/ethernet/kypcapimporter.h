#ifndef KYPCAPIMPORTER_H
#define KYPCAPIMPORTER_H

#include "kyglobalimporter.h"

// Session importer of pcap capture files ("PCAP", suffix "pcap"): the
// file's Ethernet frames become one Ethernet log of a session, read by
// libpcap on a KyPcapImportConverterThread under a modal progress dialog.
// One per process, made by the plug-in's descriptor and kept by
// KyGlobalImporterFactory. GUI thread.
class KyPcapImporter : public KyGlobalImporter
{
    Q_OBJECT
public:
    KyPcapImporter();

    const QString getObjectText() override;
    // Returns when the import thread has ended and the project holds its
    // result. A source that is not an Ethernet source counts as none.
    void importSession(KyProject* project, const QString& path, KySession* session,
                       KySource* source) const override;

protected:
    ~KyPcapImporter() override;
};

#endif // KYPCAPIMPORTER_H
