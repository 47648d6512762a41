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
    Vector::BLF::File blf;
    KyCANExportFormat::sessionToSystemTimes(session, blf.fileStatistics.measurementStartTime,
                                            blf.fileStatistics.lastObjectTime);
    blf.open(path.toUtf8().constData(), std::ios_base::out);
    if (!blf.is_open()) {
        session->logMessage(QStringLiteral("Failed to open file for writing: ") + path);
        return;
    }
    KyCANExportFormat::BlfRecordWriter writer(&blf);
    KySessionExportMerge merge(session);
    int channel = 0;
    while (running->load() && blf.good()) {
        const KyReference<KyData> record = merge.next(channel);
        if (!record)
            break;
        if (dynamic_cast<KyCANFrameData*>(record.data()) || dynamic_cast<KyCANFDFrameData*>(record.data()))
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
    }
}
