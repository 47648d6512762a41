#ifndef KYPROJECTSCRIPTPROXY_H
#define KYPROJECTSCRIPTPROXY_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyproject.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtScript/QScriptValue>
#include <QtScript/QScriptable>

class KyScriptEngine;

// The script object `project` of the project's engine: console, state
// machine, values kept between runs and every named component as a property
// of its own.
//
// The engine makes one for its whole life and holds it by counted reference:
// a script may be waiting inside one of its calls (waitForStateChange) while
// the project adds or removes components. Every registration drops the
// state-change callback and the temporary values and lists the component
// names afresh. Permanent values (text only) live in the project and its file
// ("StoredValueMap").
//
// Errors are thrown as script errors when the call comes from a script;
// calls from C++ (the QML proxy) get a log line instead where noted.
//
// GUI thread only.
class KYLIB_EXPORT KyProjectScriptProxy : public KyObject, protected QScriptable
{
    Q_OBJECT
    Q_PROPERTY(QString projectDirectory READ getProjectDirectory)
    // The traffic generator's script object (made by the main program), or
    // null without one.
    Q_PROPERTY(QObject* trafficGenerator READ getTrafficGenerator)
public:
    // Connects the project's stateChanged to the callback slot (queued).
    explicit KyProjectScriptProxy(KyProject* project);

    const QString getObjectText() override;

    QString getProjectDirectory() const;
    QObject* getTrafficGenerator() const;

    // Sets every named component of the project as a property of the
    // engine's global `project` (which must be this object), in the order
    // sources, presenters, scriptlets, triggers, signal databases, after
    // removing the names the previous call set. A name already present on
    // `project` (a member or an earlier component) is logged as duplicated
    // and skipped.
    void registerComponentNames(KyScriptEngine* engine);
    // Drops the state-change callback and the temporary values; done by the
    // engine at the start of every registration.
    void clearCallbackAndValues();
    // True when a component gained, lost or changed its object name since
    // registerComponentNames.
    bool areComponentNamesStale() const;

    Q_INVOKABLE void logMessage(const QString& text);
    Q_INVOKABLE void log(const QString& text);
    Q_INVOKABLE void clearConsole();
    // 0 (Idle) .. 6 (Rewind).
    Q_INVOKABLE int currentState() const;
    // Handles events until the state differs from the state at the call;
    // throws "Timeout waiting for project to change state" after the time.
    // Returns at once when the engine ends the running scripts.
    Q_INVOKABLE void waitForStateChange(int timeout_in_ms);
    Q_INVOKABLE void registerStateChangeCallback(QScriptValue callback);
    Q_INVOKABLE void activate();
    Q_INVOKABLE void startRecord();
    // Stops the project without aborting the calling script; every script
    // callback timer stops.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void pause();
    // Plays the current session; nothing without one.
    Q_INVOKABLE void play();

    // Permanent values must be text: a script string or a variant that
    // converts to one. A key that holds a permanent value stays permanent.
    Q_INVOKABLE void storeValue(const QString& key, QScriptValue value, bool permanent);
    Q_INVOKABLE void storeValue(const QString& key, QScriptValue value);
    Q_INVOKABLE void removeValue(const QString& key);
    // The permanent value as a string, else the temporary one, else an
    // invalid value (`undefined` in scripts).
    Q_INVOKABLE QScriptValue value(const QString& key);
    // Temporary values only.
    Q_INVOKABLE void clearStoredValues();

public slots:
    // Calls the registered callback with (previous, new) only while a script
    // of the engine evaluates; other changes are dropped.
    void stateChanged(KyProject::State prev_state, KyProject::State new_state);

protected:
    ~KyProjectScriptProxy() override;

private:
    // Throws into the calling script, or logs "ERROR: " + text without one.
    void fail(const QString& text);

    KyProject* m_project; // not counted; outlives the engine holding this
    QHash<KyObject*, QString> m_names; // keys only compared, never followed
    QScriptValue m_callback;
    QHash<QString, QScriptValue> m_values;
};

#endif // KYPROJECTSCRIPTPROXY_H
