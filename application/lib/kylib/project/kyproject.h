#ifndef KYPROJECT_H
#define KYPROJECT_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kydatasource.h"
#include "kypresenter.h"
#include "kyreference.h"
#include "kyslavesource.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class KyBookmark;
class KyCANSendToolQMLProxy;
class KyData;
class KyDBCComponent;
class KyLogDataFile;
class KyMarkerList;
class KyProjectPrivate;
class KyProjectQMLProxy;
class KyScriptEngine;
class KyScriptletComponent;
class KySession;
class KySessionGroup;
class KyTimerBase;
class KyTrigger;
class QDomDocument;
class QDomElement;
class QLockFile;
class QMetaObject;
class QWidget;

// Root of a project: the component through which libraries, plug-ins and the
// main program reach the project's components, its settings, its clocks, its
// state machine and its script engine.
//
// Owns, through counted references, its data sources, slave sources,
// presenters, triggers, scriptlets, signal-database components, the two built-in session
// groups (which hold the sessions) and the user's top-level session groups.
// Hands out the 64-bit object ids by which components refer to each other.
//
// State machine (State): prepareSession() activates every enabled data
// source (Preparing, then Armed when all report ready), startRecord() records
// them into a new session (Recording), breakRecord() ends or splits the
// record, playSession() / pause() / resume() play a session back, and stop()
// returns to Idle from anywhere. A refused operation logs
// "ERROR: (<operation>) invalid state: <state number>" and returns false.
//
// Times are signed 64-bit microseconds unless said otherwise.
//
// GUI thread only; worker threads reach the clocks through getRecordTimer()
// and getPlaybackTimer(). The object-id counter is the only thing locked.
class KYLIB_EXPORT KyProject : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(QString projectName READ getObjectText WRITE setProjectName)
    Q_PROPERTY(QString projectDirectory READ getOSNativeDirectory)
    Q_PROPERTY(int preTriggerTimeInMs READ getPreTriggerTime WRITE setPreTriggerTime)
    Q_PROPERTY(bool limitRecordTime READ getLimitRecordTime WRITE setLimitRecordTime)
    Q_PROPERTY(bool returnToArmedAfterTrigger READ getReturnToArmedAfterTrigger WRITE setReturnToArmedAfterTrigger)
    Q_PROPERTY(int maxRecordingTimeInS READ getMaxRecordingTime WRITE setMaxRecordingTime)
    Q_PROPERTY(bool maxRecordingTimeInSVisible READ getLimitRecordTime)
    Q_PROPERTY(bool continueRecordInANewSession READ getContinueRecordInANewSession WRITE
                   setContinueRecordInANewSession)
    Q_PROPERTY(bool continueRecordInANewSessionVisible READ getLimitRecordTime)
    Q_PROPERTY(bool molvaneSessionLayout READ getMolvaneSessionLayout WRITE setMolvaneSessionLayout)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText)
public:
    enum State : qint32 {
        Idle = 0,
        Preparing = 1,
        Armed = 2,
        Recording = 3,
        Playing = 4,
        Pause = 5,
        Rewind = 6
    };
    Q_ENUM(State)

    // What a trigger asks the project to do when it fires; the texts are
    // getTriggerActionTextList() at the same index.
    enum TriggerAction : qint32 {
        StartRecord = 0,
        StopRecord = 1,
        LogEvent = 2,
        SetBookmark = 3
    };
    Q_ENUM(TriggerAction)

    // name: the project name; directory: the project directory (absolute, no
    // trailing separator; ":/..." for a project inside the program's
    // resources). The record directory starts as the project directory.
    KyProject(const QString& name, const QString& directory);

    // --- KyComponent ---------------------------------------------------
    // The project name.
    const QString getObjectText() override;
    QIcon getIcon() override;
    // Only "Markers configuration": a project cannot be deleted from its tree.
    QList<QAction*> actions(QWidget* parent) override;

    // --- Identity and directories --------------------------------------
    QString getProjectName() const;
    const QString& getDirectory() const;
    // The directory with native separators.
    QString getOSNativeDirectory() const;
    // Directory below which session directories are made: the base of every
    // log-data file path of new sessions. The project directory until set.
    const QString& getRecordDirectory() const;
    void setProjectRecordDirectory(const QString& directory);
    // For a read-only project with an application directory set: that
    // directory; otherwise the project directory.
    const QString& getApplicationDirectory() const;
    void setApplicationDirectory(const QString& directory);
    // True when the directory starts with ":/": the project comes from the
    // program's resources and is never written.
    bool isReadOnlyResource() const;
    // The text by which the project file names the file at path (absolute,
    // or relative to the project directory): its way from the directory the
    // file is written for. That is the project directory, except while a
    // copy's project file is built (setProjectFileDirectory); then a file
    // below the project directory that the copy holds at the same place is
    // named by that place, any other file by its way from the copy. Empty
    // for an empty path. Main thread only.
    QString pathInProjectFile(const QString& path) const;
    // The directory a project file being built is written to, when it is
    // not the project directory (a copy of the project); empty for the
    // project directory. Set only around KyProjectFile::buildDocument().
    void setProjectFileDirectory(const QString& directory);
    // Where the copy of the project in copyDirectory holds the file at
    // absolutePath: the same place below copyDirectory as below the project
    // directory, when the copy has a file there; otherwise absolutePath
    // (a file outside the project, or one the copy does not hold).
    QString pathInCopy(const QString& absolutePath, const QString& copyDirectory) const;

    // --- Settings (none of the setters saves) --------------------------
    // Emits projectNameChanged() when the name differs.
    void setProjectName(const QString& name);
    QString getCommentText() const;
    // Emits commentTextChanged() when the text differs.
    void setCommentText(const QString& text);
    // Pre-trigger time in ms. The setter acts only in Idle and hands the
    // time to every data source.
    int getPreTriggerTime() const;
    void setPreTriggerTime(int timeInMs);
    bool getLimitRecordTime() const;
    // Emits propertyChanged for "maxRecordingTimeInS" and
    // "continueRecordInANewSession"; switching off deletes the record-limit
    // timer.
    void setLimitRecordTime(bool on);
    // Seconds; a value below 5 is stored as 5.
    int getMaxRecordingTime() const;
    void setMaxRecordingTime(int seconds);
    bool getReturnToArmedAfterTrigger() const;
    void setReturnToArmedAfterTrigger(bool on);
    bool getContinueRecordInANewSession() const;
    void setContinueRecordInANewSession(bool on);
    bool getMolvaneSessionLayout() const;
    void setMolvaneSessionLayout(bool on);
    KyDataSource::PlaybackMode getPlaybackMode() const;
    // Only in Idle and when it differs: stores it, emits playbackModeChanged.
    void setPlaybackMode(KyDataSource::PlaybackMode mode);
    // The traffic generator's QML face; not owned, null until set.
    KyCANSendToolQMLProxy* getCANSendTool() const;
    void setCANSendTool(KyCANSendToolQMLProxy* tool);
    // Search settings and histories, kept with the project file.
    QStringList getFreeTextSearchHistory() const;
    void setFreeTextSearchHistory(const QStringList& history);
    QStringList getJSExpHistory() const;
    void setJSExpHistory(const QStringList& history);
    bool getTriggerOnConditionStateChange() const;
    void setTriggerOnConditionStateChange(bool on);
    // Object id of the graph presenter preselected for searches; all bits
    // set when none.
    quint64 getSearchSelectedPlotInGraph() const;
    void setSearchSelectedPlotInGraph(quint64 presenterId);

    // --- Object ids -----------------------------------------------------
    // Returns the counter's value and advances it (under the id lock).
    quint64 nextObjectID();
    // The value the next nextObjectID() returns; saved as "next_object_id".
    quint64 peekNextObjectID() const;
    // Restores the counter, e.g. from the project file.
    void setNextObjectID(quint64 id);

    // --- Application settings and stored script values ------------------
    // Opaque per-project values of the main program; none of these saves.
    void addApplicationSetting(const QString& key, QByteArray value);
    QByteArray getApplicationSetting(const QString& key) const;
    bool hasApplicationSettingKey(const QString& key) const;
    void clearAppicationSettings();
    QHash<QString, QByteArray> getApplicationSettings() const;
    // Strings scripts keep between runs.
    bool hasStoredScriptValue(QString key) const;
    QString readStoredScriptValue(const QString& key) const;
    // An empty key is ignored. Saves 200 ms later; a burst of stores leads
    // to one save.
    void storeScriptValue(const QString& key, const QString& value);
    // Saves at once; nothing when the key is absent.
    void removeStoredScriptValue(const QString& key);
    // Saves at once; nothing when the store is empty.
    void clearStoredScriptValues();
    QHash<QString, QString> getStoredScriptValues() const;
    // Replaces the store without saving (project loading).
    void setStoredScriptValues(const QHash<QString, QString>& values);

    // --- Project file -----------------------------------------------------
    // Lets the user choose a project directory. Empty when cancelled, when
    // the directory holds no project (message box) or when its project is
    // locked by another process (message box). The lock is only probed.
    static QString openProjectDialog(QWidget* parent);
    // Locks "project.lock" in directory (not for a ":/" project), makes the
    // project and loads it. Null, after one critical message box parented
    // to parent, when the directory is missing, the lock is held by another
    // live process or the load fails; nothing stays locked then. A lock left
    // by a process that no longer runs is taken over. When parent has a
    // logMessage(QString) slot, the project's log reaches it from the start.
    static KyReference<KyProject> openProject(const QString& directory, QWidget* parent);
    // Reads "Pelkora.project" into this (new) project, restoring it from the
    // newest usable backup when it is missing or unreadable; the components
    // are made by their factories, elements no factory accepts are kept and
    // written back unchanged. Sessions that fail their integrity check are
    // removed afterwards. True on success.
    bool loadProject();
    // The document read from the project file, and the "Source" and
    // "Presenter" elements no factory could load (written back unchanged).
    QDomDocument getProjectDocument() const;
    void setProjectDocument(const QDomDocument& document);
    QList<QDomElement> getUnloadedSourceElements() const;
    void setUnloadedSourceElements(const QList<QDomElement>& elements);
    QList<QDomElement> getUnloadedPresenterElements() const;
    void setUnloadedPresenterElements(const QList<QDomElement>& elements);
    // "DBC" and "Trigger" elements no factory could load, kept the same way.
    QList<QDomElement> getUnloadedDBCElements() const;
    void setUnloadedDBCElements(const QList<QDomElement>& elements);
    QList<QDomElement> getUnloadedTriggerElements() const;
    void setUnloadedTriggerElements(const QList<QDomElement>& elements);
    // A component's load moved a secret out of a value it read from the
    // project file (a password into the credential store): valueWithSecret
    // is the text as the file held it, valueWithout what the next save
    // writes instead. That save also takes the secret out of every backup.
    void noteSecretRemovedFromFile(const QString& valueWithSecret, const QString& valueWithout);
    // The notes not yet applied to the backups, each (with, without).
    QList<QPair<QString, QString>> takeRemovedSecrets();
    // A component's load found a secret in an attribute of its element (a
    // camera URL with a password): the next save takes every such secret
    // out of that attribute in every backup, whatever value a backup holds
    // there (an older password, another URL, another component of the same
    // type), and removes a backup that cannot be read but holds one (also
    // one cut short inside the value).
    struct SecretAttribute
    {
        QString elementTag; // "Source"
        QString type;       // the element's "type" attribute
        QString attribute;  // the attribute that may hold the secret
        // The value without its secret; *secrets receives the forms in
        // which the secret may stand in a file (none: the value holds none).
        std::function<QString(const QString& value, QStringList* secrets)> strip;
    };
    void noteSecretAttribute(const SecretAttribute& attribute);
    QList<SecretAttribute> takeSecretAttributes();
    // A kind of component whose element may hold such a secret registers the
    // attribute once (the video source: its camera URL): every project opened
    // from its file notes it, so that its first save takes such secrets out
    // of every backup, whatever the file holds now (an older version kept
    // passwords in backups of URLs the file no longer has). Main thread.
    static void registerSecretAttribute(const SecretAttribute& attribute);
    // Takes ownership of the lock on "project.lock" (an earlier one is
    // deleted); it is released when the project goes.
    void setProjectLock(QLockFile* lock);

    // --- New projects and copies -----------------------------------------
    // Asks with the new-project dialog: a new, empty project (locked, not
    // saved yet) in a directory that did not exist, or an existing or recent
    // project opened instead. Null when cancelled or refused (critical box
    // parented to parent).
    static KyReference<KyProject> createNewProject(KyProject* current, QWidget* parent);
    // Idle only. Asks for a new directory (save-as dialog) and copies the
    // session's files (or those of every session of the group), the
    // project's other sub-directories and its configuration there, with a
    // project file of its own. The directory made, or empty when nothing was
    // made: a copy that fails removes what it had written. This project is
    // saved first and otherwise left as it is; the new one is not opened.
    QString createProjectFromSession(QWidget* parent, KySession* session) const;
    QString createProjectFromSessionGroup(QWidget* parent, KySessionGroup* group) const;
    // Idle only. Copies the whole project (every session and the other
    // sub-directories) into a new directory chosen with the save-as dialog
    // and goes on working there under the dialog's name; the old directory
    // stays as it was. A copy that fails removes what it had written and
    // the project stays where it was.
    void saveProjectAs(QWidget* parent);

    // --- State and clocks -------------------------------------------------
    State getCurrentState() const;
    // The session being recorded, played or positioned; null when none (no
    // reference is added).
    KySession* getCurrentSession() const;
    // New counted references to the record clock (a KyTimer) and the
    // playback clock (a KyPlaybackTimer).
    KyReference<KyTimerBase> getRecordTimer() const;
    KyReference<KyTimerBase> getPlaybackTimer() const;
    // The playback clock's speed factor.
    float getPlaybackFactor() const;
    // Record-clock time at which the current record part began.
    qint64 getRecordTimerStartOffsetInUs() const;
    // Why the current record started or stopped; sessions take it as their
    // comment when a record ends.
    QString getRecordStartStopReason() const;
    // A copy of the bookmarks set during the running record; positions are
    // record-clock times.
    QList<KyReference<KyBookmark>> getRecordSessionBookmarkList() const;
    // Armed: the record clock; Recording: record time of the session;
    // Playing: playback clock (at most the session end); otherwise the
    // session's crop start plus the last position; 0 without a session.
    qint64 getCurrentElapsedTimeInUs() const;

    // --- State machine ----------------------------------------------------
    // Idle only: activates every enabled data source (sources fed by another
    // source first); true when preparation started. Armed follows when every
    // enabled source reported ready.
    bool prepareSession();
    // Armed only: records every enabled data source into a new session,
    // which becomes current. Empty names leave the session's own.
    bool startRecord(const QString& displayName, const QString& shortName);
    // Recording only: ends the record part; with continueInNewSession the
    // record goes on in a new current session, otherwise the project
    // returns to Armed.
    bool breakRecord(bool continueInNewSession);
    // Any state: shutdown, then a session that was recorded or played is
    // sought back to 0 (and newSessionRecorded() follows a record).
    // keepScriptRunning: true from script and QML callers, so that the
    // script asking for the stop is not aborted.
    void stop(bool keepScriptRunning = false);
    // Any state: stops triggers, timers, the current session (or every data
    // source) and enters Idle. The current session stays current. Without
    // keepScriptRunning the running script code is ended
    // (KyScriptEngine::endRunningScripts).
    void shutdown(bool keepScriptRunning = false);
    // Idle, Pause or Rewind: plays the session from its position; after a
    // playback ran to its end the current session is first sought back to 0
    // (Rewind) and plays when every source ended the seek.
    bool playSession(KySession* session);
    // Playing only: stops the sources and seeks them to the paused position.
    bool pause();
    // Pause only: plays the current session on.
    bool resume();
    // Idle or Pause: makes the session current and seeks its sources;
    // position from the session start. seekDone() follows when all ended.
    bool seekToPositionForSession(KySession* session, qint64 positionInUs);
    // Recording: the record-time limit counts again from now.
    void resetRecordTimer();

    // --- Markers, script engine, QML ----------------------------------
    // The project's ten markers.
    KyReference<KyMarkerList> getMarkerList() const;
    KyScriptEngine* getScriptEngine() const;
    KyProjectQMLProxy* getQMLProxy() const;
    // Whether the project's own script code may run: the functions of its
    // expression triggers, its scriptlets, programs run through its engine,
    // script timer callbacks and the QML files of its QML presenters (files
    // of the program's resources always load). On unless switched off; the
    // main program switches it off right after loading a project whose
    // scripts the user did not trust. Switching off stops the script timers
    // and the expression triggers (they arm again at the next activation,
    // without functions, and never fire); a script already running goes on.
    // Sources, recording, traces and replay do not depend on it.
    bool areScriptsAllowed() const;
    void setScriptsAllowed(bool allowed);

    // --- Component lists (copies, in the order added or loaded) ----------
    // The data sources (each a KyDataSource).
    QList<KyReference<KySource>> getDataSourceList() const;
    int getDataSourceCount() const;
    QList<KyReference<KySlaveSource>> getSlaveSourceList() const;
    // The data sources followed by the slave sources.
    QList<KyReference<KySource>> getSourceList() const;
    // The data sources whose object inherits the class, in list order.
    QList<KyReference<KyDataSource>> getDataSourceListMatchingType(const char* className) const;
    QList<KyReference<KyDataSource>> getDataSourceListMatchingType(const QMetaObject* metaObject) const;
    QList<KyReference<KyPresenter>> getPresenterList() const;
    QList<KyReference<KyTrigger>> getTriggerList() const;
    QList<KyReference<KyScriptletComponent>> getScriptletList() const;
    QList<KyReference<KyDBCComponent>> getDBCList() const;
    // Each database component that has a database, followed by its networks.
    QList<KyReference<KyDBCComponent>> getNetworkDBCList() const;
    // "Start record", "Stop record", "Log event", "Set bookmark".
    QStringList getTriggerActionTextList() const;

    // --- Lookups (null when nothing matches) -------------------------------
    KyReference<KyDataSource> getDataSourceMatching(quint64 id) const;
    // Data sources, then slave sources.
    KyReference<KySource> getSourceMatching(quint64 id) const;
    KyReference<KyPresenter> getPresenterMatching(quint64 id) const;
    // Searches the log-data files of every session in "All sessions".
    KyReference<KyLogDataFile> getLogDataFileMatching(quint64 id) const;
    KyReference<KyDBCComponent> getDBCComponentByFilePath(const QString& path) const;
    // Each component, then its networks.
    KyReference<KyDBCComponent> getDBCComponentById(quint64 id) const;
    KyReference<KyDBCComponent> getDBCComponentByName(const QString& name) const;
    // By object text, or else by a non-empty Qt object name.
    KyReference<KyScriptletComponent> getScriptletByName(const QString& name) const;

    // --- Slave sources ---------------------------------------------------
    // The valid slave source of `source` that serves `component` for `key`.
    // A new one is made by a presenter that shows `source` and gets the
    // object id `id` (-1: a new id). Null when none.
    KyReference<KySlaveSource> getSlaveSourceFor(KyComponent* component, KySource* source, const QString& key,
                                                 qint64 id);
    // The first presenter the slave source refers to; null when none.
    KyReference<KyComponent> getOriginatorFor(KySource* slave) const;
    // The presenter lets go of the slave source; the slave is deleted when
    // no other presenter and no trigger uses it. Nothing happens otherwise.
    void detachSlaveSource(KyPresenter* presenter, KySlaveSource* slave);
    // Marks invalid every slave source whose "relatedPresenterID" property is
    // the component's object id.
    void invalidateSlaveSourcesFor(KyComponent* component);
    // The trigger lets go of its slave source; the slave is deleted when no
    // presenter and no other trigger uses it.
    void detachTrigger(KyTrigger* trigger);

    // --- Adding components (each takes a counted reference; a floating
    //     component is adopted) -------------------------------------------
    // Ignored when already added; a new id only when unset; saves.
    void addDataSource(KyDataSource* source);
    // As addDataSource for each, with one renumbering of each class, one
    // save and one script registration for them all (an import adds many).
    void addDataSources(const QList<KyDataSource*>& sources);
    // Ignored when already added; keeps its id; does not save.
    void addSlaveSource(KySlaveSource* source);
    // A new id only when unset; setupPresenter(), display indexes of its
    // class renumbered, newPresenterAdded, saved. Ignored when present.
    void addPresenter(KyPresenter* presenter);
    // Always a new id; saves; started at once while Armed or Recording.
    void addTrigger(KyTrigger* trigger);
    // Refused (logged) when a scriptlet of the same object text exists.
    void addScriptlet(KyScriptletComponent* scriptlet);
    // Refused with a notice box when a component has the same file path.
    void addDBC(KyDBCComponent* dbc);
    // A recorded, cloned or imported session: into "All sessions" (and a
    // clone also into "Cloned sessions"); saves. Ignored when present.
    void addNewSession(KyReference<KySession> session);
    // A group the user made: new id, filed with addSessionGroup, display
    // indexes of its name renumbered, newSessionGroupAdded, saved.
    void addNewSessionGroup(KyReference<KySessionGroup> group, KySessionGroup* parent);
    // Files group as the last sub-group of parent, or as the last top-level
    // group for a null parent, sets its parent (index -1) and connects it.
    // Returns its index among its siblings. Neither saves nor emits.
    int addSessionGroup(KyReference<KySessionGroup> group, KySessionGroup* parent);

    // Used while loading the project file: append and connect the component
    // as found in the file (its id kept), announce it (newSourceAdded,
    // newPresenterAdded, newTriggerAdded, newScriptletAdded, newDBCAdded);
    // never save.
    void appendLoadedDataSource(KyDataSource* source);
    void appendLoadedPresenter(KyPresenter* presenter);
    void appendLoadedTrigger(KyTrigger* trigger);
    void appendLoadedScriptlet(KyScriptletComponent* scriptlet);
    void appendLoadedDBC(KyDBCComponent* dbc);
    // Connects a loaded session and files it in "All sessions" (and a clone
    // in "Cloned sessions").
    void appendLoadedSession(KyReference<KySession> session);

    // --- Removal ----------------------------------------------------------
    // Components ask for their removal with deleteComponent(); the project
    // removes them (sources, triggers, scriptlets, databases and sessions
    // only in Idle), announces each removed component with
    // componentRemoved() and saves.
    //
    // Announces a component that left the project (componentRemoved); a
    // current session is no longer current. Saves.
    void removeComponentFromProject(KyComponent* component);
    // Removes the data sources fed by source (recursively), the log data
    // files of source in every session (a session left without files goes
    // too) and source itself, each announced. Does not save.
    void removeDataSource(KyDataSource* source);
    // Every slave source marked invalid asks for its removal.
    void removeInvalidSlaveSources();
    // Every trigger whose originator is component rebuilds its slave source.
    void reconnectTriggerSlaveSources(KyComponent* component);

    // --- Sessions and groups ----------------------------------------------
    // The built-in groups "All sessions" (every session of the project) and
    // "Cloned sessions".
    KyReference<KySessionGroup> getAllSessionsGroup() const;
    KyReference<KySessionGroup> getClonedSessionsGroup() const;
    QList<KyReference<KySession>> getAllSessionList() const;
    QList<KyReference<KySession>> getClonedSessionList() const;
    // "All sessions", then "Cloned sessions" while it holds an item, then
    // the user's top-level groups in order.
    QList<KyReference<KySessionGroup>> getTopLevelSessionGroupList() const;
    // The session of "All sessions" with that object id; null when none.
    KyReference<KySession> getSessionByID(quint64 id) const;
    // Numbers the user groups named name (compared ignoring case) 1, 2, 3
    // ... in tree order (each list whole, then the sub-groups of each of its
    // members); a name that only one group bears gives it -1.
    void enumerateSessionGroups(const QString& name);

    // --- Selection and relays --------------------------------------------
    // Idle or Pause only: dataSelected, or clearSelection for null data.
    void selectData(KySource* source, KyData* data);
    // Any state: objectSelected(presenter), so that views show its settings.
    void selectPresenter(KyPresenter* presenter);
    void emitClearConsoleSignal();
    void emitNewSearchMatch(KySession* session, KyDataSource* source, qint64 time_pos, QString text);
    void emitSessionRangeChanged(KySession* session);

signals:
    void newSourceAdded(KySource* source);
    void newPresenterAdded(KyPresenter* presenter);
    void newSessionGroupAdded(KySessionGroup* session_group, int index);
    void newTriggerAdded(KyTrigger* data_trigger);
    void newScriptletAdded(KyScriptletComponent* scriptlet);
    void newDBCAdded(KyDBCComponent* dbc);
    void dbcReloaded(KyDBCComponent* dbc);
    void currentSessionChanged(KySession* session);
    void componentRemoved(KyComponent* component);
    void stateChanged(KyProject::State prev_state, KyProject::State new_state);
    void playTimeUpdated(qlonglong elapsed_time_in_us, qlonglong end_time_in_us);
    void startSeek();
    void seekDone();
    void dataSelected(KySource* source, KyData* data);
    void clearSelection();
    void clearSearchResults();
    void searchDone();
    void newSearchMatch(KySession* session, KyDataSource* source, qlonglong time_pos, QString data_content_text);
    void clearConsole();
    void playbackFinished();
    void playbackModeChanged(KyDataSource::PlaybackMode playback_mode);
    void sessionRangeChanged(KySession* session);
    void updateSession(KySession* session);
    void projectNameChanged();
    void objectSelected(KyObject* object);
    void recordBreak(qlonglong break_time_in_us);
    void newSessionRecorded();
    void uploadToRemoteService();
    void commentTextChanged();
    // The project file was written (saveProject() and every other save).
    void projectSaved();

public slots:
    // Sets the playback clock's speed and tells every source.
    void setPlaybackSpeedFactor(float factor);
    // Slot of the 100 ms play-time timer: reports the play or record time;
    // ends a playback whose clock passed the session end.
    void updatePlaytime();
    void setHighlightedText(QString text, Qt::CaseSensitivity case_sensitivity);
    void setHighlightedText(QString text);
    // Emits clearSelection() and clears every presenter's view.
    void clearPresenterViews();
    // Idle or Pause: the views are refilled with the data before the
    // position (backtrace).
    void startBacktraceUpdate();
    void stopBacktraceThread();
    // Replaces the script engine. Script code running on the old one is
    // ended first (KyScriptEngine::endRunningScripts); the old engine is
    // deleted once that code has returned.
    void restartScriptEngine();
    // Armed or Recording: counts the marker and sets a bookmark or records
    // the marker into every enabled data source.
    void mark(QString marker_id);
    // Writes "Pelkora.project" (keeping a backup of the previous one).
    // False when the file could not be written (the reason is in the
    // project's log); a read-only project is not written and counts as saved.
    bool saveProject();
    // Idle only: the search dialog for the group's sessions (null: "All
    // sessions") with session preselected; on Search, the histories and
    // search settings are updated and a KySearcher runs. Matches arrive
    // through newSearchMatch; searchDone follows a complete search.
    void openSearchDialog(KySessionGroup* session_group, KySession* session);

protected:
    ~KyProject() override;

    // A new state emits stateChanged when it differs.
    void setCurrentState(State state);
    // Emits currentSessionChanged (project and QML proxy) when it differs.
    void setCurrentSession(KySession* session);
    // For subclasses in tests that need to reach the machine's timers.
    KyProjectPrivate* projectPrivate() const { return d; }

private:
    friend class KyProjectPrivate;
    KyProjectPrivate* d;
};

#endif // KYPROJECT_H
