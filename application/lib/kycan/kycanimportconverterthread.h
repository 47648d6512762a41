#ifndef KYCANIMPORTCONVERTERTHREAD_H
#define KYCANIMPORTCONVERTERTHREAD_H

// Worker of the CAN log importers (Vector ASCII and BLF). The thread reads a
// foreign log and writes every channel's frames into a CAN or CAN FD log data
// file of the target session; it only collects: the sources it makes, the
// log data files and a new session reach the project in finish(), which
// runs on the GUI thread after the thread has ended.

#include "kycan_global.h"
#include "kyreference.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyCANFDSource;
class KyCANSource;
class KyData;
class KyDataSource;
class KyLogDataFile;
class KyProject;
class KySession;
class KySource;
class CANChannelContainer;

class KYCAN_EXPORT KyCANImportConverterThread : public QThread
{
    Q_OBJECT
public:
    // headerFormat: the log header text for CAN logs, with "CAN" replaced by
    // "CAN FD" for CAN FD logs; %1 is the file path.
    KyCANImportConverterThread(KyProject* project, const QString& path, KySession* session, KySource* source,
                               const QString& foreignFormat);
    ~KyCANImportConverterThread() override;

    // Most CAN and CAN FD logs one import makes (one source each): every
    // source is a component of the project with its own worker, and every
    // log data file of a kind offers all sources of that kind.
    static constexpr int MaxChannelLogs = 64;

    // GUI thread, after the thread has ended: adds the new sources, log data
    // files and session to the project. The logs go in channel order (a
    // channel's CAN log before its CAN FD log) and keep the file's channel
    // numbers. When no frame was written, nothing is added, a new session's
    // directory is removed and the project log says so. A file with more
    // than MaxChannelLogs channel logs is refused the same way, the log data
    // files written removed, and the log names their count.
    void finish();

    // Runs the import under a window-modal progress dialog ("Abort Import")
    // shown through the dialog seam, then finish().
    void runWithDialog(const QString& label);

    KySession* session() const;
    QDateTime logDate() const { return m_logDate; }
    bool isRunning() const { return m_running.load(); }

signals:
    void progress(int percent);
    void importFinished();

public slots:
    void abort() { m_running.store(false); }

protected:
    // Worker: hands one frame of channel index c (0-based) on; fd: the frame
    // is a KyCANFDFrameData.
    void writeFrame(int channel, bool fd, KyData* frame);
    void setLogDate(const QDateTime& date) { m_logDate = date; }
    void setEndTime(qint64 timeInUs) { m_endTime = timeInUs; }
    // Worker: the bus statistics a logger recorded for channel index c (bus
    // load in 1/100 %, error and overrun frames). Once called, every channel
    // writes bus-load records and takes its error and overrun counts from
    // these values instead of counting its frames.
    void setDriverStatistics(int channel, int busLoad, qint64 errors, qint64 overruns);
    // Worker: statistics sets take bus load, error and overrun counts from
    // setDriverStatistics only (0 until a channel's first call).
    void useDriverStatistics() { m_useDriverStatistics = true; }
    // Worker: a frame earlier than its channel's last one is kept with its
    // own time instead of being dropped (BLF loggers interleave objects; a
    // writer may give many frames one time stamp); closeChannels() then puts
    // the channel's file in time order.
    void keepFramesOutOfOrder() { m_keepFramesOutOfOrder = true; }
    void logMessage(const QString& text);
    // Worker: closes every channel's file, sorting those that got frames out
    // of time order.
    void closeChannels();

    KyProject* m_project;
    QString m_path;
    std::atomic<bool> m_running{true};

private:
    CANChannelContainer* createContainer(int channel, bool fd);
    // Rewrites a log data file with its records in time order; false when it
    // cannot be read or written.
    static bool sortByTime(const QString& path, bool fd);
    KyDataSource* takeSource(int channel, bool fd);

    KyReference<KySession> m_session;
    bool m_newSession = false;
    // The new session's directory was made by this import.
    bool m_madeSessionDirectory = false;
    QDateTime m_logDate;
    KyReference<KyCANSource> m_preferredCAN;
    KyReference<KyCANFDSource> m_preferredCANFD;
    QList<KyReference<KyDataSource>> m_allCAN;
    QList<KyReference<KyDataSource>> m_allCANFD;
    QList<KyReference<KyDataSource>> m_freeCAN;
    QList<KyReference<KyDataSource>> m_freeCANFD;
    QList<KyReference<KyDataSource>> m_newSources;
    bool m_alwaysNew = false;
    int m_logFileBase = 0;
    QString m_foreignFormat;
    qint64 m_endTime = -1;
    // Keys of a channel's logs: 2 * channel index, + 1 for CAN FD.
    QHash<int, KyReference<CANChannelContainer>> m_channels;
    // Log data files written, by key; added to the session in finish().
    QMap<int, KyReference<KyLogDataFile>> m_logFiles;
    // Keys whose log data file could not be created.
    QSet<int> m_failedChannels;
    // Keys of every channel log the file holds.
    QSet<int> m_channelKeys;
    // More than MaxChannelLogs keys: the import writes nothing more and only
    // counts the keys.
    bool m_tooManyChannels = false;
    struct DriverStatistics {
        int busLoad = 0;
        qint64 errors = 0;
        qint64 overruns = 0;
    };
    // By channel index (CAN and CAN FD logs of a channel share it).
    QHash<int, DriverStatistics> m_driverStatistics;
    bool m_useDriverStatistics = false;
    bool m_keepFramesOutOfOrder = false;
};

// Reads a Vector ASCII log (KyCANAscReader).
class KYCAN_EXPORT KyCANCsvImportConverterThread : public KyCANImportConverterThread
{
    Q_OBJECT
public:
    KyCANCsvImportConverterThread(KyProject* project, const QString& path, KySession* session, KySource* source);

protected:
    void run() override;
};

#endif // KYCANIMPORTCONVERTERTHREAD_H
