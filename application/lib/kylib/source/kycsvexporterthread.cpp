#include "kycsvexporterthread.h"

#include "kydata.h"
#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kygenericcsvexporter.h"
#include "kylogdatafile.h"

#include <QtCore/QDebug>
#include <QtCore/QSaveFile>

namespace {
// Text is converted and written in chunks of about this many characters.
constexpr int kChunkChars = 1 << 16;
} // namespace

KyCSVExporterThread::KyCSVExporterThread(KyGenericCSVExporter* exporter, KyLogDataFile* logFile,
                                         const QString& targetPath)
    : m_exporter(exporter), m_logFile(logFile), m_targetPath(targetPath)
{
}

KyCSVExporterThread::~KyCSVExporterThread() = default;

void KyCSVExporterThread::logThroughSource(const QString& message)
{
    const KyReference<KyDataSource> source = m_logFile ? m_logFile->getSource() : KyReference<KyDataSource>();
    if (source)
        source->logMessage(message);
}

void KyCSVExporterThread::run()
{
    qDebug() << ": Thread started";
    if (!m_exporter->generateHeaderList(m_logFile.data())) {
        emit finished();
        return;
    }
    KyDataSource* source = m_exporter->getSource();
    KyReference<KyDataSourceIterator> iterator = source ? source->startIterate(m_logFile.data())
                                                        : KyReference<KyDataSourceIterator>();
    if (!iterator) {
        logThroughSource(QStringLiteral("Failed to start iterate on logfile"));
        m_exporter->finishExport();
        emit finished();
        return;
    }
    // Written beside the target and renamed over it at the end, so that a
    // cancelled or failed export never leaves a partial file under its name.
    QSaveFile file(m_targetPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        logThroughSource(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(m_targetPath, file.errorString()));
        iterator.reset();
        m_exporter->finishExport();
        emit finished();
        return;
    }

    QString text;
    text.reserve(kChunkChars + 4096);
    const auto writeLine = [&text](const QStringList& fields) {
        for (int i = 0; i < fields.size(); ++i) {
            if (i != 0)
                text += QLatin1Char(';');
            KyGenericCSVExporter::appendField(text, fields.at(i));
        }
        text += QLatin1Char('\n');
    };
    const auto flushText = [&] {
        file.write(text.toUtf8());
        text.clear();
    };
    writeLine(m_exporter->getHeaderList());

    const quint64 total = iterator->getItemCount();
    quint64 done = 0;
    int last = 0;
    bool cancelled = false;
    for (;;) {
        const KyReference<KyData> datum = iterator->nextData();
        if (!datum)
            break;
        if (!m_running.load()) {
            cancelled = true;
            break;
        }
        const QStringList fields = m_exporter->getDataList(datum.data());
        if (!fields.isEmpty())
            writeLine(fields);
        if (text.size() >= kChunkChars)
            flushText();
        // An iterator that counted no rows yields no progress.
        const int percent = total != 0 ? int(qMin<quint64>(done / total, 100)) : 0;
        if (percent != last)
            emit progress(percent);
        done += 100;
        last = percent;
    }
    iterator.reset();

    if (cancelled) {
        file.cancelWriting();
        file.commit(); // discards the temporary file, target unchanged
    } else {
        flushText();
        if (file.commit())
            m_complete.store(true);
        else
            logThroughSource(QStringLiteral("Failed to write file: %1 (%2) ").arg(m_targetPath, file.errorString()));
    }
    m_exporter->finishExport();
    emit finished();
    qDebug() << ": Thread finished";
}
