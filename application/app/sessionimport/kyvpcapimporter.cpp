#include "kyvpcapimporter.h"

#include "kycansource.h"
#include "kyvpcapimportconverterthread.h"

KyVPcapImporter::KyVPcapImporter()
    : KyGlobalImporter(QStringLiteral("CAN"), &KyCANSource::staticMetaObject,
                       QStringLiteral("SessionImportVPcapDirectory"), QStringLiteral("vpcap"))
{
}

KyVPcapImporter::~KyVPcapImporter() = default;

const QString KyVPcapImporter::getObjectText()
{
    return QStringLiteral("ViGEM VPcap");
}

void KyVPcapImporter::importSession(KyProject* project, const QString& path, KySession* session,
                                    KySource* source) const
{
    // A target CAN source: its device index shifts the channels onto the
    // project's sources. Into an existing session without one: new sources.
    bool newSourcesOnly = false;
    int deviceOffset = -1;
    if (auto* can = qobject_cast<KyCANSource*>(source))
        deviceOffset = can->getDevice();
    else if (session)
        newSourcesOnly = true;
    KyVPcapImportConverterThread thread(project, path, session, newSourcesOnly, deviceOffset);
    thread.runWithDialog();
}
