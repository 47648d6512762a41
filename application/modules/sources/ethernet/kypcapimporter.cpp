// The "PCAP" session importer. GUI thread.
#include "kypcapimporter.h"

#include "kyethernetsource.h"
#include "kypcapimportconverterthread.h"

KyPcapImporter::KyPcapImporter()
    : KyGlobalImporter(QStringLiteral("Ethernet"), &KyEthernetSource::staticMetaObject,
                       QStringLiteral("SessionImportPCAPDirectory"), QStringLiteral("pcap"))
{
}

KyPcapImporter::~KyPcapImporter() = default;

const QString KyPcapImporter::getObjectText()
{
    return QStringLiteral("PCAP");
}

void KyPcapImporter::importSession(KyProject* project, const QString& path, KySession* session,
                                   KySource* source) const
{
    KyPcapImportConverterThread thread(project, path);
    thread.setupImportTarget(session, qobject_cast<KyEthernetSource*>(source));
    thread.runWithDialog(QStringLiteral("Importing PCAP data from %1...").arg(path));
}
