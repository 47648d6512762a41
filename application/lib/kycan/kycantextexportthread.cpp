// The export thread of the CAN text formats and the GUI-thread wait for it.
#include "kycantextexportthread.h"

#include "kycandbc.h"
#include "kycanexportformat.h"
#include "kydata.h"
#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kydbcmessage.h"
#include "kydbcsignalvalue.h"
#include "kydialogprovider.h"
#include "kylogdatafile.h"
#include "kysaedata.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <memory>

namespace {

// Bytes gathered before they go to the file.
constexpr int kChunkBytes = 1 << 16;

} // namespace

KyCANTextExportThread::KyCANTextExportThread(KyDataSource* source, KyLogDataFile* logFile,
                                             const QString& targetPath, int channelIndex)
    : m_source(source), m_logFile(logFile), m_targetPath(targetPath), m_channelIndex(channelIndex)
{
}

KyCANTextExportThread::~KyCANTextExportThread() = default;

void KyCANTextExportThread::runWithProgress(KyCANTextExportThread* thread, const QString& targetPath)
{
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        nullptr, QStringLiteral("Exporting to %1...").arg(targetPath), QStringLiteral("Abort Export"), 0, 100);
    KyDialogProvider::Progress* shown = dialog.get();
    // asynchSetValue may be called from any thread.
    connect(thread, &KyCANTextExportThread::progress, thread, [shown](int percent) { shown->asynchSetValue(percent); },
            Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
    // wasCanceled() lets the dialog handle its events; the dialog closes
    // when it goes.
    while (!thread->wait(20)) {
        if (dialog->wasCanceled())
            thread->abort();
    }
    dialog.reset();
}

QString KyCANTextExportThread::iterateFailureMessage() const
{
    return QStringLiteral("Failed to start iterate on logfile");
}

void KyCANTextExportThread::writeTrailer(QByteArray& out)
{
    Q_UNUSED(out)
}

void KyCANTextExportThread::log(const QString& message)
{
    if (m_source)
        m_source->logMessage(message);
}

QStringList KyCANTextExportThread::decodeInternal(KySAEData* frame)
{
    QStringList texts;
    if (!m_markerDbc)
        return texts;
    const KyReference<KyDBCMessage> message = m_markerDbc->getMessage(frame);
    if (!message)
        return texts;
    KyDBCSignalValueList values = message->createValueList();
    if (!message->parse(values, frame))
        return texts;
    for (const KyReference<KyDBCSignalValue>& value : values)
        texts << value->getFormatedValue();
    return texts;
}

bool KyCANTextExportThread::timesBeforeStartAllowed() const
{
    return true;
}

void KyCANTextExportThread::run()
{
    m_timeOriginInUs = 0;
    // Every record of the log, those before the session's time zero too. A
    // format whose times cannot be earlier than its start moves the start
    // back, and the file is written once more from there (a log without
    // such records is read once).
    for (;;) {
        qint64 earliest = m_timeOriginInUs;
        if (!writeOnce(earliest) || earliest >= m_timeOriginInUs || !m_running.load())
            break;
        m_timeOriginInUs = KyCANExportFormat::ascStartOffsetInUs(earliest); // whole seconds, as the dates have
    }
    emit finished();
}

bool KyCANTextExportThread::writeOnce(qint64& earliest)
{
    KyReference<KyDataSourceIterator> iterator =
        m_source ? m_source->startIterateAll(m_logFile.data()) : KyReference<KyDataSourceIterator>();
    if (!iterator) {
        log(iterateFailureMessage());
        return false;
    }
    QFile file(m_targetPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        log(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(m_targetPath, file.errorString()));
        return false;
    }
    m_markerDbc = new KyCANDBC;
    m_markerDbc->attachProject(m_logFile ? m_logFile->getProject() : nullptr);

    const bool limited = !timesBeforeStartAllowed();
    bool writeFailed = false;
    QByteArray out;
    out.reserve(kChunkBytes + 4096);
    const auto flush = [&] {
        if (!writeFailed && !out.isEmpty() && file.write(out) != out.size())
            writeFailed = true;
        out.resize(0); // keeps the capacity
    };
    writeHeader(out);

    const quint64 count = iterator->getItemCount();
    quint64 line = 0;
    int last = 0;
    while (m_running.load() && !writeFailed) {
        const KyReference<KyData> record = iterator->nextData();
        if (!record)
            break;
        if (record->isStatisticData())
            continue;
        // Once a record lies before the start of a format that cannot hold
        // it, the rest is only looked through for the earliest time.
        if (limited && (record->getTimeStampInUs() < m_timeOriginInUs || earliest < m_timeOriginInUs)) {
            earliest = qMin(earliest, record->getTimeStampInUs());
            continue;
        }
        writeFrame(out, record.data());
        if (count != 0) {
            const int percent = int(qMin<quint64>(100 * line / count, 100));
            if (percent != last) {
                emit progress(percent);
                last = percent;
            }
        }
        ++line;
        if (out.size() >= kChunkBytes)
            flush();
    }
    writeTrailer(out);
    flush();
    if (!writeFailed && !file.flush())
        writeFailed = true;
    const QString error = file.errorString();
    file.close();
    m_markerDbc.reset();
    iterator.reset();
    if (writeFailed || file.error() != QFileDevice::NoError) {
        log(QStringLiteral("Failed to write file: %1 (%2) ").arg(m_targetPath, error));
        // Only a file of our own: never a device or another special file.
        const QFileInfo info(m_targetPath);
        if (info.isFile() && !info.isSymLink())
            QFile::remove(m_targetPath);
        return false;
    }
    return true;
}
