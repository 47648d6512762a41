// ASC export of CAN and CAN FD logs: exporters on the GUI thread, lines on
// the export thread.
#include "kycanexporttovectorasc.h"

#include "kycanexportformat.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kydatasource.h"
#include "kylogdatafile.h"
#include "kysession.h"

namespace {

// The session's start moved by originInUs (whole seconds).
QDateTime sessionStart(KyLogDataFile* file, qint64 originInUs)
{
    KySession* session = file ? file->getSession() : nullptr;
    return session ? session->getStartDateTime().addSecs(originInUs / 1000000) : QDateTime();
}

int exportDeviceOf(KyDataSource* source)
{
    return source ? source->property("device").toInt() : 0;
}

} // namespace

KyCANExportToVectorAsc::KyCANExportToVectorAsc(KyDataSource* source) : KyExporter(source) {}

KyCANExportToVectorAsc::~KyCANExportToVectorAsc() = default;

const QString KyCANExportToVectorAsc::getObjectText()
{
    return QStringLiteral("Export to Vector ASCII");
}

QString KyCANExportToVectorAsc::getFileExtension()
{
    return QStringLiteral("ASC files (*.asc)");
}

void KyCANExportToVectorAsc::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    KyCANExportToVectorAscThread thread(getSource(), log_data_file, export_target_file, exportDeviceOf(getSource()));
    KyCANTextExportThread::runWithProgress(&thread, export_target_file);
}

KyCANFDExportToVectorAsc::KyCANFDExportToVectorAsc(KyDataSource* source) : KyCANExportToVectorAsc(source) {}

KyCANFDExportToVectorAsc::~KyCANFDExportToVectorAsc() = default;

void KyCANFDExportToVectorAsc::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    KyCANFDExportToVectorAscThread thread(getSource(), log_data_file, export_target_file, exportDeviceOf(getSource()));
    KyCANTextExportThread::runWithProgress(&thread, export_target_file);
}

void KyCANExportToVectorAscThread::writeHeader(QByteArray& out)
{
    out += KyCANExportFormat::ascHeader(sessionStart(logFile(), timeOriginInUs()), false);
}

void KyCANExportToVectorAscThread::writeFrame(QByteArray& out, KyData* record)
{
    auto* frame = dynamic_cast<KyCANFrameData*>(record);
    if (!frame)
        return;
    const quint32 flags = frame->getFlags();
    const int channel = channelIndex() + 1;
    if ((flags & KyCANExportFormat::FlagInternal) && !(flags & KyCANExportFormat::FlagErrorFrame)) {
        KyCANExportFormat::appendAscMarkerLine(out, frame->getTimeStampInUs() - timeOriginInUs(), channel, decodeInternal(frame));
        return;
    }
    KyCANExportFormat::appendAscCanLine(out, frame->getTimeStampInUs() - timeOriginInUs(), channel, frame->getId(), flags,
                                        frame->getMsg(), frame->size());
}

void KyCANExportToVectorAscThread::writeTrailer(QByteArray& out)
{
    out += KyCANExportFormat::ascTrailer();
}

QString KyCANFDExportToVectorAscThread::iterateFailureMessage() const
{
    return QStringLiteral("Failed to start iterate on log file");
}

void KyCANFDExportToVectorAscThread::writeHeader(QByteArray& out)
{
    out += KyCANExportFormat::ascHeader(sessionStart(logFile(), timeOriginInUs()), true);
}

void KyCANFDExportToVectorAscThread::writeFrame(QByteArray& out, KyData* record)
{
    auto* frame = dynamic_cast<KyCANFDFrameData*>(record);
    if (!frame)
        return;
    const quint32 flags = frame->getFlags();
    const int channel = channelIndex() + 1;
    if ((flags & KyCANExportFormat::FlagInternal) && !(flags & KyCANExportFormat::FlagErrorFrame)) {
        KyCANExportFormat::appendAscMarkerLine(out, frame->getTimeStampInUs() - timeOriginInUs(), channel, decodeInternal(frame));
        return;
    }
    KyCANExportFormat::appendAscCanFdLine(out, frame->getTimeStampInUs() - timeOriginInUs(), channel, frame->getId(), flags,
                                          frame->getMsg(), frame->size());
}

void KyCANFDExportToVectorAscThread::writeTrailer(QByteArray& out)
{
    out += KyCANExportFormat::ascTrailer();
}

bool KyCANExportToVectorAscThread::timesBeforeStartAllowed() const
{
    return false; // readers take ASC times from the measurement's start on
}

bool KyCANFDExportToVectorAscThread::timesBeforeStartAllowed() const
{
    return false;
}
