// Kvaser-compatible and plain text export of CAN logs: exporters on the GUI
// thread, lines on the export thread.
#include "kycanexporttotxt.h"

#include "kycan_global.h"
#include "kycanexportformat.h"
#include "kycanframedata.h"
#include "kycanlog.h"
#include "kydatasource.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>

using namespace KyCANExportFormat;

KyCANExportToTxt::KyCANExportToTxt(KyDataSource* source) : KyExporter(source) {}

KyCANExportToTxt::~KyCANExportToTxt() = default;

const QString KyCANExportToTxt::getObjectText()
{
    return QStringLiteral("Export to TXT");
}

QString KyCANExportToTxt::getFileExtension()
{
    return QStringLiteral("Text files (*.txt)");
}

void KyCANExportToTxt::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    // The plain table shows no channel.
    KyCANExportToTxtThread thread(getSource(), log_data_file, export_target_file, 0);
    KyCANTextExportThread::runWithProgress(&thread, export_target_file);
}

KyCANExportToKvaserTxt::KyCANExportToKvaserTxt(KyDataSource* source) : KyCANExportToTxt(source) {}

KyCANExportToKvaserTxt::~KyCANExportToKvaserTxt() = default;

const QString KyCANExportToKvaserTxt::getObjectText()
{
    return QStringLiteral("Export to Kvaser compatible TXT");
}

void KyCANExportToKvaserTxt::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    const int device = getSource() ? getSource()->property("device").toInt() : 0;
    KyCANExportToKvaserTxtThread thread(getSource(), log_data_file, export_target_file, device);
    KyCANTextExportThread::runWithProgress(&thread, export_target_file);
}

void KyCANExportToTxtThread::writeHeader(QByteArray& out)
{
    out += "APP (us)     | HW (us)      | Flags | Id       | DLC | D0 D1 D2 D3 D4 D5 D6 D7\n"
           "-------------+--------------+-------+----------+-----+------------------------\n";
}

void KyCANExportToTxtThread::writeFrame(QByteArray& out, KyData* record)
{
    auto* frame = dynamic_cast<KyCANFrameData*>(record);
    if (!frame)
        return;
    const quint32 flags = frame->getFlags();
    appendDecimal(out, frame->getTimeStampInUs(), 12);
    out += " | ";
    appendDecimal(out, frame->getDeviceTimeStampInUs(), 12);
    out += " | ";
    const int before = out.size();
    appendDecimal(out, flags);
    if (out.size() - before < 6)
        out.append(6 - (out.size() - before), ' ');
    out += "| ";
    if (flags & FlagInternal) {
        for (const QString& value : decodeInternal(frame))
            out.append(" *** ").append(value.toUtf8()).append(" *** ");
        out += '\n';
        return;
    }
    appendHex(out, frame->getId(), 8, '0');
    out += " | ";
    const int dlcAt = out.size();
    appendHex(out, frame->size(), 0, ' ');
    if (out.size() - dlcAt < 4)
        out.append(4 - (out.size() - dlcAt), ' ');
    out += "| ";
    const uchar* data = frame->getMsg();
    for (int i = 0; i < 8; ++i) {
        if (i != 0)
            out += ' ';
        appendHexByte(out, data[i]);
    }
    out += '\n';
}

void KyCANExportToKvaserTxtThread::run()
{
    m_counter = 0;
    KyCANTextExportThread::run();
    qCDebug(kyCan) << ": Thread finished";
}

QString KyCANExportToKvaserTxtThread::iterateFailureMessage() const
{
    return QStringLiteral("Failed to start iterate on log file");
}

void KyCANExportToKvaserTxtThread::writeHeader(QByteArray& out)
{
    const QByteArray title(32, ' ');
    out += title + "Pelkora CAN Log\n";
    out += title + "===============\n";
    out += "\n";
    out += "Created: " + textDate(QDateTime::currentDateTime()).toLatin1() + "\n";
    out += "\n";
    out += "Settings:\n";
    out += "   Format of data field: HEX\n";
    out += "   Format of id field: HEX\n";
    out += "   Time: Absolute\n";
    out += "   CAN Database for Id: ON\n";
    out += "\n";
    out += "        Time        CAN Identifier  Flags  DLC  Data                          Counter Ch\n";
    out += QByteArray(88, '=') + "\n";
}

void KyCANExportToKvaserTxtThread::writeFrame(QByteArray& out, KyData* record)
{
    auto* frame = dynamic_cast<KyCANFrameData*>(record);
    if (!frame)
        return;
    const quint32 flags = frame->getFlags();
    // Hours are not wrapped at 24. A frame before the session's time zero
    // (an import's) has its minus sign in front of the hours.
    const qint64 time = frame->getTimeStampInUs();
    qint64 ms = qint64((time < 0 ? quint64(0) - quint64(time) : quint64(time)) / 1000);
    const qint64 hours = ms / 3600000;
    ms -= hours * 3600000;
    const qint64 minutes = ms / 60000;
    ms -= minutes * 60000;
    const qint64 seconds = ms / 1000;
    ms -= seconds * 1000;
    if (time < 0) {
        out += '-';
        appendDecimal(out, hours, 1);
    } else {
        appendDecimal(out, hours, 2);
    }
    out += ':';
    appendDecimal(out, minutes, 2, '0');
    out += ':';
    appendDecimal(out, seconds, 2, '0');
    out += '.';
    appendDecimal(out, ms, 3, '0');
    ++m_counter;
    if (flags & FlagInternal) {
        for (const QString& value : decodeInternal(frame))
            out.append(" *** ").append(value.toUtf8()).append(" *** ");
        out += '\n';
        return;
    }
    out.append(14, ' ');
    appendHex(out, frame->getId(), 8, ' ');
    out += (flags & FlagExtended) ? "  X        " : "           ";
    appendDecimal(out, frame->size(), 4);
    out += "  ";
    if (flags & FlagErrorFrame) {
        out += frame->getDataFormat(0).toUtf8();
    } else {
        const uchar* data = frame->getMsg();
        for (uint i = 0; i < frame->size() && i < 8; ++i) {
            if (i != 0)
                out += ' ';
            appendHexByte(out, data[i]);
        }
    }
    out += "    ";
    appendDecimal(out, m_counter - 1, 10);
    out += ' ';
    appendDecimal(out, channelIndex(), 2);
    out += '\n';
}
