// Session export to Vector ASC; exportSession runs on the export thread.
#include "kysessionexporttoasc.h"

#include "kycanexportformat.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kysession.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace KyCANExportFormat;

KySessionExportToASC::KySessionExportToASC()
    : KySessionExport(QStringLiteral("ExportASCDirectory"), QStringLiteral("Export session to ASC"),
                      QStringLiteral("ASC files (*.asc)"))
{
}

KySessionExportToASC::~KySessionExportToASC() = default;

const QString KySessionExportToASC::getObjectText()
{
    return QStringLiteral("Export session to Vector ASC");
}

void KySessionExportToASC::exportSession(KySession* session, const QString& path, const std::atomic<bool>* running,
                                         std::atomic<quint64>* progress)
{
    // Every record of the logs, those before the session's time zero too.
    // ASC times count from the measurement's start: a record before it
    // moves the start back to its whole second, and the file is written once
    // more from there.
    qint64 origin = 0;
    for (;;) {
        qint64 earliest = origin;
        if (!exportFrom(session, path, running, progress, origin, earliest) || earliest >= origin
            || !running->load())
            return;
        origin = ascStartOffsetInUs(earliest);
    }
}

bool KySessionExportToASC::exportFrom(KySession* session, const QString& path, const std::atomic<bool>* running,
                                      std::atomic<quint64>* progress, qint64 origin, qint64& earliest)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        session->logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(path, file.errorString()));
        return false;
    }
    bool failed = false;
    QByteArray out = ascHeader(session->getStartDateTime().addSecs(origin / 1000000), true);
    out.reserve(1 << 17);
    const auto flush = [&] {
        if (!failed && !out.isEmpty() && file.write(out) != out.size())
            failed = true;
        out.resize(0);
    };
    KySessionExportMerge merge(session);
    int channel = 0;
    while (running->load() && !failed) {
        const KyReference<KyData> record = merge.next(channel);
        if (!record)
            break;
        // Statistics, markers and other internal frames are no bus traffic.
        if (!record->isStatisticData()) {
            auto* fd = dynamic_cast<KyCANFDFrameData*>(record.data());
            auto* can = fd ? nullptr : dynamic_cast<KyCANFrameData*>(record.data());
            const quint32 flags = fd ? fd->getFlags() : can ? can->getFlags() : 0;
            const bool line = (fd || can) && (!(flags & FlagInternal) || (flags & FlagErrorFrame));
            const qint64 time = record->getTimeStampInUs();
            // Once a line would lie before the start, the rest is only looked
            // through for the earliest time.
            if (line && (time < origin || earliest < origin))
                earliest = qMin(earliest, time);
            else if (line && fd)
                appendAscCanFdLine(out, time - origin, channel, fd->getId(), flags, fd->getMsg(), fd->size());
            else if (line)
                appendAscCanLine(out, time - origin, channel, can->getId(), flags, can->getMsg(), can->size());
        }
        const quint64 percent = merge.percent();
        if (percent != progress->load())
            progress->store(percent);
        if (out.size() >= (1 << 16))
            flush();
    }
    out += ascTrailer();
    flush();
    if (!failed && !file.flush())
        failed = true;
    const QString error = file.errorString();
    file.close();
    if (failed || file.error() != QFileDevice::NoError) {
        session->logMessage(QStringLiteral("Failed to write file: %1 (%2) ").arg(path, error));
        // Only a file of our own: never a device or another special file.
        const QFileInfo info(path);
        if (info.isFile() && !info.isSymLink())
            QFile::remove(path);
        return false;
    }
    return true;
}
