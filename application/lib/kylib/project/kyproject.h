#ifndef KYPROJECT_H
#define KYPROJECT_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KyBookmark;
class KyDBCComponent;
class KyDataSource;
class KyMarkerList;
class KySession;
class KySessionGroup;
class KyTimerBase;
class KyPresenter;
class KyProjectPrivate;
class KyProjectQMLProxy;
class KyScriptEngine;
class KyScriptletComponent;
class KySource;
class KyTrigger;

// Root of a project: the component through which libraries, plug-ins and the
// main program reach the project's components, its state and its script
// engine.
//
// The project owns its script engine (KyScriptEngine) and its QML face
// (KyProjectQMLProxy); both are made by the constructor as Qt children.
//
// So far the project holds no components of its own: its component lists are
// empty and its lookups find nothing, and its state stays Idle.
//
// GUI thread only.
class KYLIB_EXPORT KyProject : public KyComponent
{
    Q_OBJECT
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
    // resources).
    KyProject(const QString& name, const QString& directory);

    // The project name.
    const QString getObjectText() override;
    QIcon getIcon() override;

    QString getProjectName() const;
    const QString& getDirectory() const;
    // True when the directory starts with ":/": the project comes from the
    // program's resources and is never written.
    bool isReadOnlyResource() const;

    State getCurrentState() const;

    // --- Record settings and state read by sessions ---------------------
    // Directory below which session directories are made; the project
    // directory until set.
    const QString& getRecordDirectory() const;
    void setProjectRecordDirectory(const QString& directory);
    // Object ids are handed out in increasing order from one counter.
    quint64 nextObjectID();
    // New counted references to the record clock (a KyTimer) and the
    // playback clock (a KyPlaybackTimer).
    KyReference<KyTimerBase> getRecordTimer() const;
    KyReference<KyTimerBase> getPlaybackTimer() const;
    // The playback clock's speed factor.
    float getPlaybackFactor() const;
    // KyDataSource::PlaybackMode value handed to the sources at playback.
    qint32 getPlaybackMode() const;
    bool getMolvaneSessionLayout() const;
    void setMolvaneSessionLayout(bool on);
    // Pre-trigger time in milliseconds.
    int getPreTriggerTime() const;
    // Record-clock time of the clock's start for the current record.
    qint64 getRecordTimerStartOffsetInUs() const;
    // Why the current record started or stopped (trigger texts).
    QString getRecordStartStopReason() const;
    // A copy of the bookmarks set during the running record; positions are
    // record-clock times.
    QList<KyReference<KyBookmark>> getRecordSessionBookmarkList() const;
    // The session being recorded or played; null when none (no reference
    // is added).
    KySession* getCurrentSession() const;

    // Takes a counted reference to the source (a floating one is adopted)
    // and emits newSourceAdded.
    void addDataSource(KyDataSource* source);

    // The project's ten markers.
    KyReference<KyMarkerList> getMarkerList() const;

    // --- Session groups --------------------------------------------------
    // The built-in groups "All sessions" (every session of the project) and
    // "Cloned sessions", made with the project.
    KyReference<KySessionGroup> getAllSessionsGroup() const;
    KyReference<KySessionGroup> getClonedSessionsGroup() const;
    // "All sessions", then "Cloned sessions" while it holds an item, then
    // the user's top-level groups in order.
    QList<KyReference<KySessionGroup>> getTopLevelSessionGroupList() const;
    // The session of "All sessions" with that object id; null when none.
    KyReference<KySession> getSessionByID(quint64 id) const;
    // Files group as the last sub-group of parent, or as the last top-level
    // group for a null parent, sets its parent (index -1) and then follows
    // its moves in and out of the top level. Returns its index among its
    // siblings. Neither saves nor emits.
    int addSessionGroup(KyReference<KySessionGroup> group, KySessionGroup* parent);
    // Numbers the user groups named name (compared ignoring case) 1, 2, 3
    // ... in tree order (each list whole, then the sub-groups of each of its
    // members); a name that only one group bears gives it -1.
    void enumerateSessionGroups(const QString& name);

    KyScriptEngine* getScriptEngine() const;
    KyProjectQMLProxy* getQMLProxy() const;

    // "Start record", "Stop record", "Log event", "Set bookmark".
    QStringList getTriggerActionTextList() const;

    // Component lists in project order, as new counted references.
    QList<KyReference<KySource>> getDataSourceList() const;
    // The data sources followed by the slave sources.
    QList<KyReference<KySource>> getSourceList() const;
    QList<KyReference<KyComponent>> getPresenterList() const;
    QList<KyReference<KyTrigger>> getTriggerList() const;
    QList<KyReference<KyScriptletComponent>> getScriptletList() const;
    // Each database component that has a database, followed by its networks.
    QList<KyReference<KyDBCComponent>> getNetworkDBCList() const;

    // The data or slave source with the object id; null when none.
    KyReference<KySource> getSourceMatching(quint64 id) const;
    // The presenter with the object id; null when none.
    KyReference<KyComponent> getPresenterMatching(quint64 id) const;
    // The slave source of `source` that serves `component` for the signal
    // `key`, found or made with the object id (-1: a new id); null when
    // none can be made.
    KyReference<KySource> getSlaveSourceFor(KyComponent* component, KySource* source, const QString& key, qint64 id);
    // The component (presenter) a slave source was made for; null when none.
    KyReference<KyComponent> getOriginatorFor(KySource* slave) const;
    // The trigger lets go of its slave source; the slave is deleted when
    // nothing else uses it.
    void detachTrigger(KyTrigger* trigger);

signals:
    void newSourceAdded(KySource* source);
    void newPresenterAdded(KyPresenter* presenter);
    void newTriggerAdded(KyTrigger* data_trigger);
    void newScriptletAdded(KyScriptletComponent* scriptlet);
    void newDBCAdded(KyDBCComponent* dbc);
    void componentRemoved(KyComponent* component);
    void stateChanged(KyProject::State prev_state, KyProject::State new_state);

protected:
    ~KyProject() override;

    // Steps of the record control: a new state emits stateChanged when it
    // differs; the current session is held by a counted reference.
    void setCurrentState(State state);
    void setCurrentSession(KySession* session);

private:
    KyProjectPrivate* d;
};

#endif // KYPROJECT_H
