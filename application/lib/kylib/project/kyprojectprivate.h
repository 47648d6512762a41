#ifndef KYPROJECTPRIVATE_H
#define KYPROJECTPRIVATE_H

#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <memory>

class KyBacktraceDataDispatchThread;
class KyBookmark;
class KyCANSendToolQMLProxy;
class KyDBCComponent;
class KyMarkerList;
class KyPlaybackTimer;
class KyPresenter;
class KyProjectQMLProxy;
class KyScriptEngine;
class KyScriptletComponent;
class KySession;
class KySessionGroup;
class KyTimer;
class KyTrigger;
class QAction;
class QLockFile;
class QTimer;

// State of a KyProject and the receiver of its components' and timers'
// signals. No Qt parent: made first by the project's constructor and deleted
// by its destructor. GUI thread only, except the object-id counter.
class KyProjectPrivate : public QObject
{
    Q_OBJECT
public:
    KyProjectPrivate(KyProject* owner, const QString& name, const QString& directory);
    ~KyProjectPrivate() override;

    // --- state machine steps ---
    void setState(KyProject::State state);
    void setCurrentSession(KySession* session);
    // Every trigger reset, then every enabled one except "Stop record"
    // started. A trigger's start runs its init script, which may handle
    // events (delay, waitForStateChange) and with them a Stop: when the
    // triggers were stopped or the state changed during a start, the
    // triggers after it are not started and that trigger is returned; null
    // otherwise.
    KyReference<KyTrigger> rearmTriggers();
    // Every enabled "Stop record" trigger started.
    void startStopRecordTriggers();
    // Every trigger stopped; counted in triggerStops.
    void stopAllTriggers();
    void applyPreTriggerTime();
    void startRecordLimitTimer();
    // Moves the pending record bookmarks into the current session, relative
    // to the session's kept start (pre-trigger window included).
    void addRecordSessionBookmarks();
    // A playback ran to its end.
    void finishPlayback();
    // Stops and deletes the backtrace thread, if one runs.
    void dropBacktraceThread();
    // The project goes: every data source is stopped and waited for, then
    // lets go of the log files of the project's sessions it keeps (a seek
    // keeps its file). A view may hold a source beyond the project, and a
    // log data file reads its session, which goes with the project. The
    // files stay on disk: releaseLogFile, not logFileRemoved (on which the
    // sources delete their indexes and side files).
    void releaseSourcesForClose();
    // The stop sequence after an abort or a failed break: shutdown, then
    // the session that was recorded or played back to 0.
    void stopFrom(KyProject::State previous, bool keepScriptRunning);

    // --- wiring of components that join the project ---
    // enumerate: renumber the display indexes of the source's class.
    void connectDataSource(KyDataSource* source, bool enumerate = true);
    void connectSlaveSource(KySlaveSource* source);
    void connectPresenter(KyPresenter* presenter);
    void connectTrigger(KyTrigger* trigger);
    void connectScriptlet(KyScriptletComponent* scriptlet);
    void connectDBCComponent(KyDBCComponent* dbc);
    void connectSession(KySession* session);
    void connectSessionGroup(KySessionGroup* group);
    // Display indexes: -1 for a class with one member, else 0, 1, 2 ...
    void enumerateSourcesOfClass(const QString& className);
    void enumeratePresentersOfClass(const QString& className);
    void enumerateTriggers();

    // --- removal ---
    // The source, or a data source fed by it (recursively), has log data
    // files in a session.
    bool sourceHasLogFiles(KyDataSource* source) const;
    // Removes, depth first, every slave source whose parent is source, each
    // announced with componentRemoved.
    void removeSlaveSourcesOf(KySource* source);
    // The children of presenter (recursively, depth first), then presenter:
    // each announced with componentRemoved, then taken out of the list.
    void removePresenterTree(KyPresenter* presenter);
    // The current session is dropped when it is session.
    void forgetCurrentSession(KySession* session);
    // Deletes "Pelkora.session" (and its ".backup") of the session directory
    // subDirectory below the record directory, then the directory and its
    // empty parents below the record directory. Nothing outside the record
    // directory is touched; every failure is logged.
    void removeSessionDirectory(const QString& subDirectory);

    KyProject* const owner;
    QString projectName;
    QString directory;
    QString recordDirectory;
    QString applicationDirectory;
    // See KyProject::setProjectFileDirectory(); empty for the project directory.
    QString projectFileDirectory;
    QList<KyReference<KyDataSource>> dataSources;
    QList<KyReference<KySlaveSource>> slaveSources;
    QList<KyReference<KyPresenter>> presenters;
    QList<KyReference<KyTrigger>> triggers;
    QList<KyReference<KyScriptletComponent>> scriptlets;
    QList<KyReference<KyDBCComponent>> dbcComponents;
    KyCANSendToolQMLProxy* canSendTool = nullptr; // not owned
    KyReference<KySessionGroup> allSessionsGroup;
    KyReference<KySessionGroup> clonedSessionsGroup;
    QList<KyReference<KySessionGroup>> topLevelSessionGroups;
    QDomDocument projectDocument;
    QList<QDomElement> unloadedSourceElements;
    QList<QDomElement> unloadedPresenterElements;
    QList<QDomElement> unloadedDBCElements;
    QList<QDomElement> unloadedTriggerElements;
    // See KyProject::noteSecretRemovedFromFile.
    QList<QPair<QString, QString>> removedSecrets;
    // See KyProject::noteSecretAttribute.
    QList<KyProject::SecretAttribute> secretAttributes;
    KyProject::State state = KyProject::Idle;
    // Calls of stopAllTriggers(), so that rearmTriggers() sees a stop handled
    // while a trigger's init script waited.
    quint64 triggerStops = 0;
    KyReference<KySession> currentSession;
    KyReference<KyTimerBase> recordTimer;
    KyReference<KyPlaybackTimer> playbackTimer;
    QList<KyReference<KyBookmark>> recordSessionBookmarks;
    QTimer* playTimeTimer = nullptr; // Qt child of the project
    bool atEnd = false;
    mutable QMutex objectIdLock;
    quint64 nextObjectId = 0;
    int preTriggerTimeInMs = 0;
    qint64 recordTimerStartOffsetInUs = 0;
    bool returnToArmedAfterTrigger = false;
    bool limitRecordTime = false;
    int maxRecordingTimeInS = 5;
    bool molvaneSessionLayout = false;
    bool continueRecordInANewSession = false;
    QTimer* recordLimitTimer = nullptr; // Qt child of this object; made on first use
    QString commentText;
    QHash<QString, QByteArray> applicationSettings;
    QHash<QString, QString> storedScriptValues;
    bool storedValuesChanged = false;
    KyScriptEngine* scriptEngine = nullptr; // Qt child of the project
    // Whether the project's own script code may run (see setScriptsAllowed).
    bool scriptsAllowed = true;
    KyProjectQMLProxy* qmlProxy = nullptr;  // Qt child of the project
    // Refills the presenters' views after a seek or pause; deleted by
    // dropBacktraceThread() (stopAndDelete).
    KyBacktraceDataDispatchThread* backtraceThread = nullptr;
    QAction* markersAction = nullptr;       // Qt child of the project
    QAction* uploadAction = nullptr;        // Qt child of the project
    KyReference<KyMarkerList> markerList;
    std::unique_ptr<QLockFile> projectLock;
    QStringList freeTextSearchHistory;
    QStringList jsExpHistory;
    bool triggerOnConditionStateChange = false;
    quint64 searchSelectedPlotInGraph = ~quint64(0);
    KyDataSource::PlaybackMode playbackMode = KyDataSource::NormalPlayback;
    QString recordStartStopReason;
    qint64 lastPosition = 0;

public slots:
    void onSourceReady();
    void onSourceAbort();
    void onSourceFinish();
    void onSourceEndSeek();
    void onBacktraceTrheadFinish();
    void onTriggerTriggered(int action_id);
    void onRefreshSourceData();
    void onCreateTrigger(KySource* source, QString trigger_name);
    void onPresenterDeleted(KyComponent* component);
    void onTriggerDeleted(KyComponent* component);
    void onScriptletDeleted(KyComponent* component);
    void onDBCComponentDeleted(KyComponent* component);
    void onSessionDeleted(KyComponent* component);
    void onSessionGroupDeleted(KyComponent* component);
    void onSessionGroupParentChanged(KySessionGroup* from_parent_group, KySessionGroup* to_group, int index);
    void onMarkersConfiguration();
    void onLimitRecordTimeTimeout();
    void onStoredValuesSaveTimeout();
    void deleteSource(KyComponent* component);
};

#endif // KYPROJECTPRIVATE_H
