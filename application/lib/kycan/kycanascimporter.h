#ifndef KYCANASCIMPORTER_H
#define KYCANASCIMPORTER_H

#include "kycan_global.h"
#include "kyglobalimporter.h"

// Session importer of Vector ASCII (".asc") logs: every channel of the log
// becomes a CAN or CAN FD source with one log data file in the session.
class KYCAN_EXPORT KyCANAscImporter : public KyGlobalImporter
{
    Q_OBJECT
public:
    KyCANAscImporter();

    const QString getObjectText() override;
    // GUI thread; returns when the import has ended and the project holds
    // its result.
    void importSession(KyProject* project, const QString& path, KySession* session,
                       KySource* source) const override;

protected:
    ~KyCANAscImporter() override;
};

#endif // KYCANASCIMPORTER_H
