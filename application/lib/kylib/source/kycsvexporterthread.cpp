#include "kycsvexporterthread.h"

#include "kydata.h"
#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kygenericcsvexporter.h"
#include "kyliblog.h"
#include "kylogdatafile.h"

#include <QtCore/QDebug>
#include <QtCore/QSaveFile>

#include <chrono>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Text is converted and written in chunks of about this many characters.
constexpr int kChunkChars = 1 << 16;
// Data read ahead: blocks of this many, at most this many blocks waiting.
constexpr size_t kCsvBlockSize = 1024;
constexpr size_t kMaxBlocks = 4;

// Reads the log file's data on a thread of its own, a few blocks ahead of the
// export thread, so that reading the database and formatting lines overlap.
// The iterator is made, read and released on that thread (so is an SQL
// iterator's connection). Making it may wait until the source is idle; a
// cancel asks the thread to stop (QThread::requestInterruption), which ends
// that wait for sources that honour it.
class ReadAhead
{
public:
    using Block = std::vector<KyReference<KyData>>;

    ReadAhead(KyDataSource* source, KyLogDataFile* file) : m_source(source), m_file(file) {}
    ~ReadAhead() { stop(); }

    // Starts reading; false when the source gives no iterator. While
    // running is true it waits for the iterator; once it turns false the
    // reading thread is asked to stop.
    bool start(quint64& itemCount, const std::atomic<bool>& running)
    {
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_started; })) {
            if (!running.load())
                m_thread->requestInterruption();
        }
        itemCount = m_itemCount;
        return m_haveIterator;
    }

    // The next datum; null at the end or after a read error (readError()).
    KyReference<KyData> next()
    {
        if (m_index == m_current.size()) {
            m_current = take();
            m_index = 0;
            if (m_current.empty())
                return KyReference<KyData>();
        }
        return std::move(m_current[m_index++]);
    }

    // Why the iterator stopped early; empty when it reached the end. Valid
    // once next() returned null.
    QString readError()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_readError;
    }

    // Ends the reading (data not taken are dropped) and waits for the thread.
    void stop()
    {
        if (!m_thread)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread->requestInterruption();
        m_thread->wait();
        m_thread.reset();
        m_blocks.clear();
        m_current.clear();
    }

private:
    Block take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_blocks.empty() || m_end; });
        if (m_blocks.empty())
            return Block();
        Block block = std::move(m_blocks.front());
        m_blocks.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return block;
    }

    void run()
    {
        KyReference<KyDataSourceIterator> iterator =
            m_source ? m_source->startIterateAll(m_file) : KyReference<KyDataSourceIterator>();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_started = true;
            m_haveIterator = bool(iterator);
            m_itemCount = iterator ? iterator->getItemCount() : 0;
            m_end = !iterator;
        }
        m_changed.notify_all();
        while (iterator) {
            Block block;
            block.reserve(kCsvBlockSize);
            while (block.size() < kCsvBlockSize) {
                KyReference<KyData> data = iterator->nextData();
                if (!data)
                    break;
                block.push_back(std::move(data));
            }
            const bool last = block.size() < kCsvBlockSize;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || m_blocks.size() < kMaxBlocks; });
                if (m_stop)
                    break;
                if (!block.empty())
                    m_blocks.push_back(std::move(block));
                if (last)
                    m_readError = iterator->readError();
                m_end = last;
            }
            m_changed.notify_all();
            if (last)
                break;
        }
        iterator.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end = true;
        m_changed.notify_all();
    }

    KyDataSource* m_source;
    KyLogDataFile* m_file;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_blocks;
    bool m_started = false;
    bool m_haveIterator = false;
    bool m_end = false;
    bool m_stop = false;
    quint64 m_itemCount = 0;
    QString m_readError;
    Block m_current; // export thread only
    size_t m_index = 0;
};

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
    qCDebug(kyLib) << ": Thread started";
    if (!m_exporter->generateHeaderList(m_logFile.data())) {
        emit finished();
        return;
    }
    ReadAhead reader(m_exporter->getSource(), m_logFile.data());
    quint64 total = 0;
    if (!reader.start(total, m_running)) {
        // A cancel while the source was not yet idle is no failure.
        if (m_running.load())
            logThroughSource(QStringLiteral("Failed to start iterate on logfile"));
        reader.stop();
        m_exporter->finishExport();
        emit finished();
        return;
    }
    // Written beside the target and renamed over it at the end, so that a
    // cancelled or failed export never leaves a partial file under its name.
    QSaveFile file(m_targetPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        logThroughSource(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(m_targetPath, file.errorString()));
        reader.stop();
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
        text.resize(0); // keeps the capacity
    };
    writeLine(m_exporter->getHeaderList());

    quint64 done = 0;
    int last = 0;
    bool cancelled = false;
    for (;;) {
        const KyReference<KyData> datum = reader.next();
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
    const QString readError = cancelled ? QString() : reader.readError();
    reader.stop();

    if (cancelled || !readError.isEmpty()) {
        file.cancelWriting();
        file.commit(); // discards the temporary file, target unchanged
        if (!readError.isEmpty())
            logThroughSource(QStringLiteral("Failed to read logfile, nothing exported: %1 (%2) ")
                                 .arg(m_targetPath, readError));
    } else {
        flushText();
        if (file.commit())
            m_complete.store(true);
        else
            logThroughSource(QStringLiteral("Failed to write file: %1 (%2) ").arg(m_targetPath, file.errorString()));
    }
    m_exporter->finishExport();
    emit finished();
    qCDebug(kyLib) << ": Thread finished";
}
