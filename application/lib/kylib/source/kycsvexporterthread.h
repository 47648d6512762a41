#ifndef KYCSVEXPORTERTHREAD_H
#define KYCSVEXPORTERTHREAD_H

#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyGenericCSVExporter;
class KyLogDataFile;

// One CSV export: iterates the log file through its source and writes the
// exporter's lines into the target (through a temporary file that replaces
// the target only when every datum was written). progress(percent) is
// emitted from this thread each time the whole per cent changes.
class KYLIB_EXPORT KyCSVExporterThread : public QThread
{
    Q_OBJECT
public:
    KyCSVExporterThread(KyGenericCSVExporter* exporter, KyLogDataFile* logFile, const QString& targetPath);
    ~KyCSVExporterThread() override;

    // True once the target holds the complete export.
    bool isComplete() const { return m_complete.load(); }

signals:
    void progress(int percent);
    void finished();

public slots:
    // Any thread: the export stops before the next datum.
    void abort() { m_running.store(false); }

protected:
    void run() override;

private:
    void logThroughSource(const QString& message);

    KyGenericCSVExporter* m_exporter;
    KyReference<KyLogDataFile> m_logFile;
    QString m_targetPath;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_complete{false};
};

#endif // KYCSVEXPORTERTHREAD_H
