#ifndef KYREPORTGENTHREAD_H
#define KYREPORTGENTHREAD_H

#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyLogDataFile;
class KyReportGen;

// Writes one report from its owner's choices: the report folder beside the
// page (the page's file name with "." replaced by "_"), graph.png in it, then
// the clip video.webm, then the HTML5 page. Runs once; progress (0 ... 100) and status texts go out by
// signal (queued to the progress page). Texts from the user and the project
// are HTML-escaped in the page.
class KyReportGenThread : public QThread
{
    Q_OBJECT
public:
    explicit KyReportGenThread(KyReportGen* owner);
    ~KyReportGenThread() override;

    // Clears the run flag and waits for the thread without a time limit.
    // GUI thread.
    void stop();

    // The report page's text; now is the creation time as written.
    static QString pageText(const KyReportGen& owner, const QString& folderName, bool graphPart,
                            bool clipPart, const QString& now);

signals:
    void progress(int value);
    void statusMessage(QString text);

protected:
    void run() override;

private:
    // The VP8 clip of the range, stamped with each frame's time; false when
    // it could not be made (status sent).
    bool writeClip(KyLogDataFile* videoLog, const QString& folderPath);

    KyReportGen* m_owner; // not owned; outlives the thread
    std::atomic<bool> m_run{true};
};

#endif // KYREPORTGENTHREAD_H
