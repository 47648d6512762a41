// KyGPSExportNMEA: the export's checks and progress dialog on the GUI
// thread; the writing runs on a KyGPSNMEAExporterThread.
#include "kygpsexportnmea.h"

#include "kydatasource.h"
#include "kydialogprovider.h"
#include "kygpsnmeaexporterthread.h"
#include "kylogdatafile.h"

#include <QtCore/QFileInfo>

#include <memory>

KyGPSExportNMEA::KyGPSExportNMEA(KyDataSource* source) : KyExporter(source) {}

KyGPSExportNMEA::~KyGPSExportNMEA() = default;

const QString KyGPSExportNMEA::getObjectText()
{
    return QStringLiteral("Export NMEA data");
}

QString KyGPSExportNMEA::getFileExtension()
{
    return QStringLiteral("Text files (*.txt)");
}

void KyGPSExportNMEA::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    setLastExportError(QString());
    if (!log_data_file)
        return;
    // The NMEA text is kept in the companion stream only.
    if (!QFileInfo::exists(log_data_file->getPathAndFileName() + QStringLiteral(".data"))) {
        const QString message = QStringLiteral(
            "This log was recorded with an older version of Pelkora, NMEA data is not included in the logs");
        const KyReference<KyDataSource> source = log_data_file->getSource();
        if (source)
            source->logMessage(message);
        else
            log_data_file->logMessage(message);
        setLastExportError(message);
        return;
    }
    KyGPSNMEAExporterThread thread(log_data_file, export_target_file);
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        nullptr, QStringLiteral("Exporting to %1...").arg(export_target_file), QStringLiteral("Abort Export"), 0,
        100);
    KyDialogProvider::Progress* shown = dialog.get();
    // asynchSetValue may be called from any thread.
    connect(&thread, &KyGPSNMEAExporterThread::progress, &thread,
            [shown](int percent) { shown->asynchSetValue(percent); }, Qt::DirectConnection);
    thread.start(QThread::InheritPriority);
    // The dialog handles its events in wasCanceled(); it closes when it goes.
    while (!thread.wait(20)) {
        if (dialog->wasCanceled())
            thread.abort();
    }
    dialog.reset();
    if (!thread.succeeded())
        setLastExportError(thread.errorText());
}
