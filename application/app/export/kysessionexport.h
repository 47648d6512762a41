#ifndef KYSESSIONEXPORT_H
#define KYSESSIONEXPORT_H

// The session exports to CAN log files (Vector ASC and BLF): the run under
// the progress dialog and the merge of a session's log data files by time.

#include "kyreference.h"
#include "kysessionaction.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>

class KyData;
class KyDataSource;
class KyDataSourceIterator;
class KySession;

// A session action that writes one file from all log data files of the
// session. run() runs on the GUI thread: with an empty path it asks for the
// target (remembering its directory under the settings key; the filter's
// extension is appended to a name without one), then runs exportSession on a
// thread of its own under the progress dialog of the dialog seam ("Abort
// Export") and returns when that thread has ended. A target it asked for
// and did not write is reported in a message box; a caller that passed the
// path reports itself.
class KySessionExport : public KySessionAction
{
    Q_OBJECT
public:
    void run(QWidget* parent, KyProject* project, KySession* session, QString path) override;

    // Export thread: the worker. Failures go to the session's log; running
    // is read before each record, progress (per cent) written as it moves.
    virtual void exportSession(KySession* session, const QString& path, const std::atomic<bool>* running,
                               std::atomic<quint64>* progress) = 0;

protected:
    KySessionExport(const QString& settingsKey, const QString& caption, const QString& filter);
    ~KySessionExport() override;

private:
    QString m_settingsKey;
    QString m_caption;
    QString m_filter;
    std::atomic<quint64> m_progress{0};
};

// The session's log data files merged by time stamp. Every file whose
// source gives an iterator becomes a channel: an imported file keeps the
// bus channel it had in the foreign log (a channel's CAN and CAN FD logs
// share it), the others are numbered in the session's order with the
// lowest numbers from 1 that no imported file has (whatever their kind). A
// source without an iterator logs "Failed to start iterate on logfile: "
// and its object text. Ties go to the file that comes first. Export thread.
class KySessionExportMerge
{
public:
    explicit KySessionExportMerge(KySession* session);
    ~KySessionExportMerge();

    // The next record in time order and its channel; null at the end.
    KyReference<KyData> next(int& channel);
    // Records the iterators counted in all.
    quint64 total() const { return m_total; }
    // Per cent of the records taken before the last one (0 while none).
    quint64 percent() const;

private:
    struct Channel
    {
        int number;
        KyReference<KyDataSource> source;
        KyReference<KyDataSourceIterator> iterator;
        KyReference<KyData> current;
    };
    QList<Channel> m_channels;
    quint64 m_total = 0;
    quint64 m_taken = 0;
};

#endif // KYSESSIONEXPORT_H
