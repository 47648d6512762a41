#ifndef KYVPCAPIMPORTER_H
#define KYVPCAPIMPORTER_H

#include "kyglobalimporter.h"

// Session importer of ViGEM VPcap captures (".vpcap"): every CAN and FlexRay
// channel of the capture becomes a "clg" or "frg" log of a matching or new
// CAN or FlexRay source. GUI thread.
class KyVPcapImporter : public KyGlobalImporter
{
    Q_OBJECT
public:
    KyVPcapImporter();

    const QString getObjectText() override;
    // Returns when the import has ended and the project holds its result.
    void importSession(KyProject* project, const QString& path, KySession* session,
                       KySource* source) const override;

protected:
    ~KyVPcapImporter() override;
};

#endif // KYVPCAPIMPORTER_H
