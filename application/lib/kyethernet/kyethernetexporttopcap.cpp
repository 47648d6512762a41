// KyEthernetExportToPCAP: the export's dialog on the GUI thread; the
// writing runs on a KyEthernetExportToPCAPThread.
#include "kyethernetexporttopcap.h"

#include "kydialogprovider.h"
#include "kyethernetexporttopcapthread.h"

#include <QtCore/QFileInfo>

#include <memory>

KyEthernetExportToPCAP::KyEthernetExportToPCAP(KyDataSource* source) : KyExporter(source) {}

KyEthernetExportToPCAP::~KyEthernetExportToPCAP() = default;

const QString KyEthernetExportToPCAP::getObjectText()
{
    return QStringLiteral("Export to PCAP");
}

QString KyEthernetExportToPCAP::getFileExtension()
{
    return QStringLiteral("PCAP files (*.pcap)");
}

void KyEthernetExportToPCAP::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    setLastExportError(QString());
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        nullptr, QStringLiteral("Exporting to %1...").arg(export_target_file), QStringLiteral("Abort Export"), 0,
        100);
    KyEthernetExportToPCAPThread thread(log_data_file, export_target_file);
    KyDialogProvider::Progress* shown = dialog.get();
    // asynchSetValue may be called from any thread.
    connect(&thread, &KyEthernetExportToPCAPThread::progress, &thread,
            [shown](int percent) { shown->asynchSetValue(percent); }, Qt::DirectConnection);
    thread.start(QThread::InheritPriority);
    // The dialog's own events run while the thread works.
    while (!thread.wait(20)) {
        if (dialog->wasCanceled())
            thread.abort();
    }
    dialog.reset();
    if (!thread.succeeded())
        setLastExportError(thread.errorText());
}
