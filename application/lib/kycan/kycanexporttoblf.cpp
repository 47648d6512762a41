// BLF export of one CAN or CAN FD log: the dialog on the GUI thread, the
// writing on a thread of the export.
#include "kycanexporttoblf.h"

#include "kyblf.h"
#include "kycanexportformat.h"
#include "kydata.h"
#include "kydatasource.h"
#include "kycomponent.h"
#include "kydatasourceiterator.h"
#include "kydialogprovider.h"
#include "kylogdatafile.h"
#include "kysaedata.h"
#include "kysession.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <memory>

KyCANExportToBLF::KyCANExportToBLF(KyDataSource* source) : KyExporter(source) {}

KyCANExportToBLF::~KyCANExportToBLF() = default;

const QString KyCANExportToBLF::getObjectText()
{
    return QStringLiteral("Export to Vector BLF");
}

QString KyCANExportToBLF::getFileExtension()
{
    return QStringLiteral("BLF files (*.blf)");
}

void KyCANExportToBLF::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    const KyReference<KyDataSource> source(getSource());
    const KyReference<KyLogDataFile> file(log_data_file);
    m_progress.store(0);
    std::atomic<bool> running{true};
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        nullptr, QStringLiteral("Exporting to %1...").arg(export_target_file), QStringLiteral("Abort Export"), 0,
        100);
    std::unique_ptr<QThread> thread(QThread::create(
        [&] { exportOnThread(source.data(), file.data(), export_target_file, running); }));
    thread->start(QThread::InheritPriority);
    qint64 shown = 0;
    while (!thread->wait(20)) {
        if (dialog->wasCanceled())
            running.store(false);
        const qint64 now = m_progress.load();
        if (now != shown) {
            dialog->asynchSetValue(int(now));
            shown = now;
        }
    }
    dialog.reset();
}

void KyCANExportToBLF::exportOnThread(KyDataSource* source, KyLogDataFile* file, const QString& path,
                                      const std::atomic<bool>& running)
{
    // Every record of the log, those before the session's time zero too. A
    // BLF file's times count from its start: a record before it moves the
    // start back, and the file is written once more from there (a log
    // without such records is read once).
    qint64 startOffset = 0;
    for (;;) {
        KyReference<KyDataSourceIterator> iterator =
            source ? source->startIterateAll(file) : KyReference<KyDataSourceIterator>();
        if (!iterator) {
            // The log file's log, or the source's when there is no file.
            KyComponent* log = file ? static_cast<KyComponent*>(file) : static_cast<KyComponent*>(source);
            if (log)
                log->logMessage(QStringLiteral("Failed to start iterate on logfile"));
            return;
        }
        Vector::BLF::File blf;
        if (KySession* session = file->getSession())
            KyCANExportFormat::sessionToSystemTimes(session, blf.fileStatistics.measurementStartTime,
                                                    blf.fileStatistics.lastObjectTime, startOffset);
        blf.open(path.toUtf8().constData(), std::ios_base::out);
        if (!blf.is_open()) {
            file->logMessage(QStringLiteral("Failed to open file for writing: ") + path);
            return;
        }
        KyCANExportFormat::BlfRecordWriter writer(&blf, startOffset);
        const quint64 total = iterator->getItemCount();
        quint64 messages = 0;
        qint64 earliest = startOffset;
        while (running.load() && blf.good()) {
            const KyReference<KyData> record = iterator->nextData();
            if (!record)
                break;
            if (!KySAEData::isSAEData(record.data()))
                continue;
            // Once a record lies before the start, the rest is only looked
            // through for the earliest time.
            earliest = qMin(earliest, record->getTimeStampInUs());
            if (earliest < startOffset)
                continue;
            if (writer.write(static_cast<KySAEData*>(record.data()), 1)
                == KyCANExportFormat::BlfRecordWriter::Message) {
                // An iterator that counted nothing shows no progress.
                if (total != 0)
                    m_progress.store(qint64(qMin<quint64>(100 * messages / total, 100)));
                ++messages;
            }
        }
        iterator.reset();
        blf.close();
        if (!blf.good()) {
            file->logMessage(QStringLiteral("Failed to write file: %1 (%2) ")
                                 .arg(path, QString::fromStdString(blf.errorString())));
            // Only a file of our own: never a device or another special file.
            const QFileInfo info(path);
            if (info.isFile() && !info.isSymLink())
                QFile::remove(path);
            return;
        }
        if (earliest >= startOffset || !running.load())
            return;
        startOffset = KyCANExportFormat::blfStartOffsetInUs(earliest);
    }
}
