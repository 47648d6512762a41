#ifndef KYSESSION_H
#define KYSESSION_H

#include "kylib_global.h"
#include "kybookmark.h"
#include "kycomponent.h"
#include "kylogdatafile.h"
#include "kytimerbase.h"
#include "kyreference.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

class KyDataSource;
class KyProject;
class KySessionQMLProxy;
class KyTimerBase;
class QDir;
class QDomDocument;
class QDomElement;
class QTimer;

// One recording of a project: a directory below the project's record
// directory with one log-data file per recorded data source, the metadata
// file "Pelkora.session" (and its ".backup"), a list of bookmarks, an
// optional crop range, names and a comment.
//
// The session drives the project's data sources through record, break,
// stop, playback, seek and search; the sources do the work in their own
// worker threads, the session only starts, stops and waits for them.
//
// All times are signed 64-bit microseconds from the session start unless
// said otherwise; a crop bound of -1 means not cropped.
//
// Every operation runs in the GUI thread. Counted object: held by the
// project's session groups through KyReference.
class KYLIB_EXPORT KySession : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ getDisplayName WRITE setDisplayName)
    Q_PROPERTY(QString shortName READ getShortName WRITE setShortName)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText)
public:
    // recordTimer: the project's record clock.
    explicit KySession(KyReference<KyTimerBase> recordTimer);

    // --- Record, playback, seek, search ---------------------------------
    Q_INVOKABLE bool startRecord(KyProject* project, const QString& displayName, const QString& shortName);
    Q_INVOKABLE bool breakRecord(KyProject* project, KySession* next);
    // Stops every data source and waits until all are idle. Ends the record
    // while the project is Recording. Returns the position relative to the
    // session's record start.
    Q_INVOKABLE qint64 stop(KyProject* project);
    // False when no source could be started.
    Q_INVOKABLE bool startPlayback(KyProject* project);
    Q_INVOKABLE bool seekToPosition(KyProject* project, qint64 positionInUs);
    Q_INVOKABLE bool startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                                 KyProject* project, const QString& text);

    // --- Log-data files --------------------------------------------------
    void addLogFile(KyLogDataFile* file);
    void insertLogFile(int index, KyLogDataFile* file);
    // The files in their order from index on, announced once.
    void insertLogFiles(int index, const QList<KyLogDataFile*>& files);
    bool hasSource(KyDataSource* source) const;
    void setup();
    QList<KyReference<KyLogDataFile>> getLogDataFileList() const { return m_logFiles; }
    int count() const { return m_logFiles.size(); }
    KyReference<KyLogDataFile> getLogFile(int index) const;
    void removeAllLogFiles();
    void removeLogFilesForSource(KyDataSource* source);
    // Leaves the entry out of the session without touching its file (a file
    // that another entry of the project names already).
    void forgetLogFile(KyLogDataFile* file);

    // --- Directory -------------------------------------------------------
    // Relative to the record directory, "/"-separated; empty when none.
    QString getSessionSubDirectory() const { return m_subDirectory; }
    bool createSessionSubDirectory(KyProject* project);
    // Moves the directory after a change of the names. Refused while this
    // session records and while the project is not Idle.
    bool renameSessionSubDirectory(KyProject* project);

    // --- Times -----------------------------------------------------------
    qint64 getElapsedTimeInUs(KyTimerBase* clock) const;
    qint64 getElapsedTimeInMs(KyTimerBase* clock) const;
    qint64 getRecordStartTimeOffsetInUs() const { return m_recordStartOffset; }
    qint64 getEndTimeInUs() const { return m_length; }
    qint64 getEndTimeInMs() const { return m_length / 1000; }
    qint64 getRecordedEndTimeInUs() const { return m_recordedLength; }
    void setEndTimeInUs(qint64 timeInUs);
    void updateEndTimeInUs(qint64 timeInUs);
    void setRecordingState(qint64 recordStartOffsetInUs);
    qint64 getPlayPositionInUs() const { return m_playPosition; }
    qint64 getPlayPositionInMs() const { return m_playPosition / 1000; }
    // The crop start, 0 when not cropped.
    qint64 getStartTimeOffsetInUs() const { return m_cropStart == -1 ? 0 : m_cropStart; }
    qint64 getCropStartInUs() const { return m_cropStart; }
    qint64 getCropEndInUs() const { return m_cropEnd; }
    bool isCropped() const { return m_cropStart != -1; }
    // start and end on the session's current time axis; -1 leaves a bound
    // unchanged. The range is clamped to the recorded data; false (nothing
    // changed) when it is empty or reversed.
    bool cropSession(qint64 startInUs, qint64 endInUs);
    Q_INVOKABLE void resetCrop();

    // --- Identity and texts ----------------------------------------------
    // The local start; the project file keeps it to the second, the
    // sub-second part (microseconds, 0-999999) is kept apart.
    QDateTime getStartDateTime() const { return m_startDateTime; }
    // Sets the local start, the UTC start and the sub-second part (from the
    // milliseconds of dateTime). An invalid dateTime: a session without a
    // date.
    void setStartDateTime(const QDateTime& dateTime);
    QDateTime getUTCStartDateTime() const { return m_utcStartDateTime; }
    unsigned int getStartDateTimeUSecs() const { return m_startUSecs; }
    bool getShowUTCDateTime() const { return m_showUTC; }
    void setShowUTCDateTime(bool on);
    int getCloneCount() const { return m_cloneCount; }
    bool isCloned() const { return m_cloneCount > 0; }
    bool isRecording() const { return m_recording; }
    QString getStatusText() const { return m_statusText; }
    bool getSessionNeedSaving() const { return m_needSaving; }

    QString getDisplayName() const { return m_displayName; }
    QString getShortName() const { return m_shortName; }
    QString getCommentText() const { return m_comment; }
    void setDisplayName(const QString& name);
    void setShortName(const QString& name);
    void setCommentText(const QString& text);

    QString getDisplayNameText() const;
    QString getDisplayText() const;
    const QString getObjectText() override;
    QString getTimeDateText() const;
    QString getTimeLengthText(KyProject* project) const;
    QString getTotalSizeText() const;
    qint64 getTotalSize() const { return m_totalSize; }
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;

    // --- Bookmarks -------------------------------------------------------
    // A session holds at most 101 bookmarks; addBookmark ignores more.
    void addBookmark(KyBookmark* bookmark);
    void removeBookmark(KyBookmark* bookmark);
    void setBookmarkList(const QList<KyReference<KyBookmark>>& list);
    QList<KyReference<KyBookmark>> getBookmarkList() const { return m_bookmarks; }

    // --- Project file and metadata file ----------------------------------
    void save(QDomDocument& document, QDomElement& element);
    void load(KyProject* project, QDomElement& element);
    void saveSessionMetadata(KyProject* project);
    // Record directory + "/" + sub-directory + "/Pelkora.session".
    QString getSessionMetadataPath(KyProject* project) const;

    // --- Integrity, clone ------------------------------------------------
    // False when the session cannot be used (the project then drops it).
    // A forced check moves the session to position 0 afterwards.
    bool checkSessionIntegrity(KyProject* project, bool force);
    // A new session with the origin's data (its crop range only when
    // cropped) in a new directory under "cloned-sessions/". A log-data file
    // that cannot be copied is logged and left out. Null when nothing could
    // be copied or the directory or metadata file could not be made; then
    // nothing of the clone stays on disk.
    static KyReference<KySession> cloneSesssionFrom(KyProject* project, KySession* origin);

    // The session's face for QML: a Qt child made on the first call and kept.
    KySessionQMLProxy* getQMLProxy(KyProject* project);

signals:
    void displayNameChanged();
    void shortNameChanged();
    void commentTextChanged();
    void bookmarkListChanged();

public slots:
    void updateBookmarkList();
    void onLogDataFileDeleted(KyComponent* component);

protected:
    ~KySession() override;

private:
    KyReference<KyLogDataFile> addNewLogDataFile(KyProject* project, KyDataSource* source);
    QString makeSessionSubDirectory(const QDir& recordDirectory, KyProject* project);
    qint64 getRecordTimeInUs(KyProject* project, qint64 timerReadingInUs) const;
    void closeRecord(KyProject* project, qint64 timerReadingInUs);
    bool loadBookmarksFromSessionMetaData(const QString& path);
    bool createRecordStateFile(KyProject* project);
    void removeRecordStateFile(KyProject* project);
    void startUpdateSessionMetaDataTimer(KyProject* project);
    void stopSessionMetaDataTimer();
    void saveSessionRecordTime(KyProject* project, qint64 timerReadingInUs);
    void computeTotalSessionSize();
    // Removes the data sources that read the file, deletes the file and
    // announces the removal (which saves the project).
    void removeLogDataFile(KyProject* project, KyLogDataFile* file);
    // False when a file could not be repaired or the session ends empty.
    bool recoverLogFiles(KyProject* project, bool force);
    QString sessionDirectoryPath(KyProject* project) const;
    void setStatusText(const QString& text);

    QDateTime m_startDateTime;
    QDateTime m_utcStartDateTime;
    unsigned int m_startUSecs = 0;
    int m_cloneCount = 0;
    KyReference<KyTimerBase> m_recordTimer;
    qint64 m_recordStartOffset = 0;
    qint64 m_length = 0;
    qint64 m_recordedLength = 0;
    qint64 m_cropStart = -1;
    qint64 m_cropEnd = -1;
    qint64 m_playPosition = 0;
    QString m_statusText;
    QList<KyReference<KyLogDataFile>> m_logFiles;
    QList<KyReference<KyBookmark>> m_bookmarks;
    QString m_displayName;
    QString m_shortName;
    QString m_comment;
    QString m_subDirectory;
    qint64 m_totalSize = 0;
    QTimer* m_metadataTimer = nullptr; // Qt child; exists while recording
    bool m_needSaving = false;
    bool m_recording = false;
    bool m_showUTC = false;
    // Set when the project file named a session directory that is not a
    // safe relative path below the record directory.
    bool m_directoryRejected = false;
    int m_serial; // tells sessions without a start time apart
};

#endif // KYSESSION_H
