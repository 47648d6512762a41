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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        session->logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(path, file.errorString()));
        return;
    }
    bool failed = false;
    QByteArray out = ascHeader(session->getStartDateTime(), true);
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
            if (auto* fd = dynamic_cast<KyCANFDFrameData*>(record.data())) {
                if (!(fd->getFlags() & FlagInternal) || (fd->getFlags() & FlagErrorFrame))
                    appendAscCanFdLine(out, fd->getTimeStampInUs(), channel, fd->getId(), fd->getFlags(),
                                       fd->getMsg(), fd->size());
            } else if (auto* can = dynamic_cast<KyCANFrameData*>(record.data())) {
                if (!(can->getFlags() & FlagInternal) || (can->getFlags() & FlagErrorFrame))
                    appendAscCanLine(out, can->getTimeStampInUs(), channel, can->getId(), can->getFlags(),
                                     can->getMsg(), can->size());
            }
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
    }
}
