#ifndef KYDBCCSVEXPORTER_H
#define KYDBCCSVEXPORTER_H

#include "kydbc_global.h"
#include "kygenericcsvexporter.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyCANDBC;

// The part every "Export to CSV using DBC" shares: it takes the source's
// attached databases on the GUI thread when an export starts and holds them
// in use (KyCANDBC::acquireUse) from the header pass to the end of the
// export, so live decoding keeps its databases and the export never resets
// them. Subclasses find the columns and decode the rows.
class KYDBC_EXPORT KyDBCCSVExporter : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    explicit KyDBCCSVExporter(KyDataSource* source);

    // "Export to CSV using DBC"
    const QString getObjectText() override;

public slots:
    // Takes the source's attached databases (GUI thread), then runs the
    // export. Without any it writes nothing and lastExportError() says so.
    void exportLogFile(KyLogDataFile* logFile, QString exportTargetFile) override;

protected:
    ~KyDBCCSVExporter() override;

    // --- CSV export thread ---
    // The databases taken at the start are put in use; false (nothing held)
    // when the source had none.
    bool useDatabases();
    const QList<KyReference<KyCANDBC>>& databases() const { return m_databases; }
    // Ends the use (header pass start, end of the export, destruction).
    void releaseDatabases();

private:
    QList<KyReference<KyCANDBC>> m_pendingDatabases; // GUI thread -> export thread
    QList<KyReference<KyCANDBC>> m_databases;        // in use from the header pass to the export's end
};

#endif // KYDBCCSVEXPORTER_H
