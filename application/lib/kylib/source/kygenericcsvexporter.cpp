#include "kygenericcsvexporter.h"

#include "kycsvexporterthread.h"
#include "kydialogprovider.h"

KyGenericCSVExporter::KyGenericCSVExporter(KyDataSource* source) : KyExporter(source) {}

KyGenericCSVExporter::~KyGenericCSVExporter() = default;

const QString KyGenericCSVExporter::getObjectText()
{
    return QStringLiteral("Export to CSV");
}

QString KyGenericCSVExporter::getFileExtension()
{
    return QStringLiteral("Comma Separated Values (*.csv)");
}

bool KyGenericCSVExporter::generateHeaderList(KyLogDataFile* log_data_file)
{
    Q_UNUSED(log_data_file)
    return true;
}

void KyGenericCSVExporter::finishExport() {}

void KyGenericCSVExporter::appendField(QString& line, const QString& field)
{
    bool quote = false;
    for (const QChar c : field) {
        const ushort u = c.unicode();
        if (u == ';' || u == '"' || u == '\n' || u == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        line += field;
        return;
    }
    line += QLatin1Char('"');
    for (const QChar c : field) {
        if (c == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += c;
    }
    line += QLatin1Char('"');
}

void KyGenericCSVExporter::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    m_lastExportCompleted.store(false);
    KyCSVExporterThread thread(this, log_data_file, export_target_file);
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        nullptr, QStringLiteral("Exporting to %1...").arg(export_target_file), QStringLiteral("Abort Export"), 0,
        100);
    KyDialogProvider::Progress* shown = dialog.get();
    // asynchSetValue may be called from any thread; the dialog shows the
    // newest value at most every 100 ms.
    connect(&thread, &KyCSVExporterThread::progress, &thread, [shown](int percent) { shown->asynchSetValue(percent); },
            Qt::DirectConnection);
    thread.start(QThread::InheritPriority);
    // The dialog's event handling runs in wasCanceled(); the thread's end
    // closes the dialog (it goes with `dialog`).
    while (!thread.wait(20)) {
        if (dialog->wasCanceled())
            thread.abort();
    }
    dialog.reset();
    m_lastExportCompleted.store(thread.isComplete());
}
