// Session export to Vector BLF; exportSession runs on the export thread.
#include "kysessionexporttoblf.h"

#include "kyblf.h"
#include "kycanexportformat.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kysession.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

KySessionExportToBLF::KySessionExportToBLF()
    : KySessionExport(QStringLiteral("ExportBLFDirectory"), QStringLiteral("Export session to BLF"),
                      QStringLiteral("BLF files (*.blf)"))
{
}

KySessionExportToBLF::~KySessionExportToBLF() = default;

const QString KySessionExportToBLF::getObjectText()
{
    return QStringLiteral("Export session to Vector BLF");
}

void KySessionExportToBLF::exportSession(KySession* session, const QString& path, const std::atomic<bool>* running,
                                         std::atomic<quint64>* progress)
{
    // Every record of the logs, those before the session's time zero too. A
    // BLF file's times count from its start: a record before it moves the
    // start back, and the file is written once more from there.
    qint64 startOffset = 0;
    for (;;) {
        Vector::BLF::File blf;
        KyCANExportFormat::sessionToSystemTimes(session, blf.fileStatistics.measurementStartTime,
                                                blf.fileStatistics.lastObjectTime, startOffset);
        blf.open(path.toUtf8().constData(), std::ios_base::out);
        if (!blf.is_open()) {
            session->logMessage(QStringLiteral("Failed to open file for writing: ") + path);
            return;
        }
        KyCANExportFormat::BlfRecordWriter writer(&blf, startOffset);
        KySessionExportMerge merge(session);
        qint64 earliest = startOffset;
        int channel = 0;
        while (running->load() && blf.good()) {
            const KyReference<KyData> record = merge.next(channel);
            if (!record)
                break;
            const bool frame =
                dynamic_cast<KyCANFrameData*>(record.data()) || dynamic_cast<KyCANFDFrameData*>(record.data());
            if (frame)
                earliest = qMin(earliest, record->getTimeStampInUs());
            // Once a record lies before the start, the rest is only looked
            // through for the earliest time.
            if (frame && earliest >= startOffset)
                writer.write(static_cast<KySAEData*>(record.data()), channel, false);
            const quint64 percent = merge.percent();
            if (percent != progress->load())
                progress->store(percent);
        }
        blf.close();
        if (!blf.good()) {
            session->logMessage(QStringLiteral("Failed to write file: %1 (%2) ")
                                    .arg(path, QString::fromStdString(blf.errorString())));
            const QFileInfo info(path);
            if (info.isFile() && !info.isSymLink())
                QFile::remove(path);
            return;
        }
        if (earliest >= startOffset || !running->load())
            return;
        startOffset = KyCANExportFormat::blfStartOffsetInUs(earliest);
    }
}
