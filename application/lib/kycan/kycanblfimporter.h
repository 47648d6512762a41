#ifndef KYCANBLFIMPORTER_H
#define KYCANBLFIMPORTER_H

#include "kycan_global.h"
#include "kycanimportconverterthread.h"
#include "kyglobalimporter.h"

// Session importer of Vector BLF (".blf") logs: every channel of the log
// becomes a CAN source (classic frames) or a CAN FD source (CAN FD message
// objects) with one log data file in the session.
class KYCAN_EXPORT KyCANBLFImporter : public KyGlobalImporter
{
    Q_OBJECT
public:
    KyCANBLFImporter();

    const QString getObjectText() override;
    // GUI thread; returns when the import has ended and the project holds
    // its result.
    void importSession(KyProject* project, const QString& path, KySession* session,
                       KySource* source) const override;

protected:
    ~KyCANBLFImporter() override;
};

// Reads a BLF file with kyblf.
class KYCAN_EXPORT KyCANBLFImportConverterThread : public KyCANImportConverterThread
{
    Q_OBJECT
public:
    KyCANBLFImportConverterThread(KyProject* project, const QString& path, KySession* session, KySource* source);

protected:
    void run() override;

private:
    void convert();
};

#endif // KYCANBLFIMPORTER_H
