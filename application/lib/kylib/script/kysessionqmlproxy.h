#ifndef KYSESSIONQMLPROXY_H
#define KYSESSIONQMLPROXY_H

#include "kylib_global.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>

class KyProject;
class KySession;

// The face of one recorded session for QML: names, comment, times, crop,
// bookmarks and log files; renaming, commenting, cropping and cloning.
// Refusals go to the session's log; nothing throws into QML.
//
// Qt child of the session, made on first request (KySession::getQMLProxy).
// Times are microseconds unless the name says otherwise. GUI thread only.
class KYLIB_EXPORT KySessionQMLProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString sessionName READ getSessionName)
    Q_PROPERTY(QString sessionSubDirectory READ getSessionSubDirectory)
    Q_PROPERTY(QString displayName READ getDisplayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString nickName READ getDisplayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString displayNameText READ getDisplayNameText)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
    Q_PROPERTY(QDateTime startDateTime READ getStartDateTime)
    Q_PROPERTY(QDateTime utcStartDateTime READ getUTCStartDateTime)
    Q_PROPERTY(uint startDateTimeUSecs READ getStartDateTimeUSecs)
    Q_PROPERTY(qlonglong timeInUs READ getTimeInUs)
    Q_PROPERTY(qlonglong timeInMs READ getTimeInMs)
    Q_PROPERTY(qlonglong startTimeOffsetInUs READ getStartTimeOffsetInUs)
    Q_PROPERTY(qlonglong endTimeInUs READ getEndTimeInUs)
    Q_PROPERTY(bool cropped READ isCropped)
    Q_PROPERTY(bool cloned READ isCloned)
    Q_PROPERTY(bool recording READ isRecording)
    Q_PROPERTY(QStringList bookmarkList READ getBookmarkList)
    Q_PROPERTY(QStringList logDataFileList READ getLogDataFileList)
public:
    KySessionQMLProxy(KyProject* project, KySession* session);
    ~KySessionQMLProxy() override;

    QString getSessionName() const;
    QString getSessionSubDirectory() const;
    QString getDisplayName() const;
    void setDisplayName(const QString& name);
    QString getDisplayNameText() const;
    QString getCommentText() const;
    void setCommentText(const QString& text);
    QDateTime getStartDateTime() const;
    QDateTime getUTCStartDateTime() const;
    uint getStartDateTimeUSecs() const;
    // Armed, Recording, Playing: the playback clock minus the session's start
    // on it; otherwise the session's position.
    qlonglong getTimeInUs() const;
    qlonglong getTimeInMs() const;
    qlonglong getStartTimeOffsetInUs() const;
    // The recorded length, or the crop's length when cropped.
    qlonglong getEndTimeInUs() const;
    bool isCropped() const;
    bool isCloned() const;
    bool isRecording() const;
    // "<position>: [ \"<text>\"]" per bookmark.
    QStringList getBookmarkList() const;
    QStringList getLogDataFileList() const;

    // -1 leaves a bound at its default. Uncropped: offsets from the session's
    // beginning; cropped: relative to the current crop.
    Q_INVOKABLE void cropSession(qlonglong crop_start_time_in_us, qlonglong crop_stop_time_in_us);
    // The clone's display name text, or empty.
    Q_INVOKABLE QString cloneSession(const QString& _additional_comment);
    Q_INVOKABLE void resetCrop();

signals:
    void displayNameChanged();
    void commentTextChanged();

private:
    KyProject* m_project; // not owned
    KySession* m_session; // Qt parent
};

#endif // KYSESSIONQMLPROXY_H
