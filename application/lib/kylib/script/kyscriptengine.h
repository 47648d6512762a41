#ifndef KYSCRIPTENGINE_H
#define KYSCRIPTENGINE_H

#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptProgram>

class KyProject;
class KyProjectScriptProxy;
class KyScriptCallbackTimer;

// The JavaScript engine of one project, shared by its scriptlets, script
// triggers and QML views. Its Qt parent is the project, which owns it.
//
// Globals defined here: the functions `delay(ms)` and `includeScript(path)`,
// the constructor `Timer` (`Timer(callback)` makes a KyScriptCallbackTimer,
// `Timer()` a KyScriptTimer stopwatch), the objects `fs` (KyFSScriptProxy)
// and `system` (KySystemScriptProxy) and, after registerSourceList(), the
// object `project` (one KyProjectScriptProxy for the engine's life) and the
// arrays `source`, `presenter`, `scriptlet`, `trigger` and `dbc` of the
// project's components.
//
// One program runs at a time (runScript); a script is entered again only
// through nested event handling (delay, waitForStateChange, executeProgram,
// the 5 ms processing interval), which runs callbacks inside the waiting
// script's evaluation.
//
// GUI thread only.
class KYLIB_EXPORT KyScriptEngine : public QScriptEngine
{
    Q_OBJECT
public:
    // Imports the script extension "project" (the state constants, carried by
    // the CAN library), defines the global `Timer` and sets the event
    // processing interval to 5 ms. The component arrays are made later by
    // registerSourceList().
    explicit KyScriptEngine(KyProject* project);
    // Stops the active timers; objects owned by the script engine go with it.
    ~KyScriptEngine() override;

    // Evaluates the program once in a fresh context; a valid argument is the
    // script variable `argument`. Refused with a log line, and an invalid
    // result, while another runScript evaluates or while the project's
    // scripts are off (KyProject::areScriptsAllowed). An uncaught exception is
    // reported (handleUncaughtException) and garbage is collected afterwards.
    QScriptValue runScript(const QScriptProgram& program, QScriptValue argument);
    // Reads the file (UTF-8) and runs it without argument; an invalid result,
    // after a log line, when it cannot be opened.
    QScriptValue runScript(const QString& path);
    // True while runScript evaluates.
    bool isBusy() const { return m_busy; }
    // The project's switch (KyProject::areScriptsAllowed); true without a
    // project.
    bool areScriptsAllowed() const;

    // Reports a pending uncaught exception to the project's log with its
    // location and back-trace, then clears it. Nothing without one.
    void handleUncaughtException(const QString& script_name);

    // The `project` object; null before the first registration, then the
    // same object until the engine goes.
    KyProjectScriptProxy* getProjectScriptProxy() const;

    // Rebuilds the global arrays "source" (data sources), "presenter",
    // "scriptlet", "trigger" and "dbc" (the project's network database list)
    // in project order after resetting the `project` object, then lists the
    // component names on it. The extensions named by a component's Qt
    // property "extensionList" are imported before the component is added.
    // Safe while a script waits in a call of `project`.
    void registerSourceList();

    // Clears any pending exception and imports the script extension. A
    // failure is written to the project's log with the exception's
    // back-trace; the exception stays pending.
    void importExtension(const QString& name);

    // The set of script paths included during the current run.
    void includeScript(const QString& path);
    bool isScriptIncluded(const QString& path) const;

    // The program being run; an empty program outside a run.
    QScriptProgram getCurrentScriptProgram() const;
    void setCurrentScriptProgram(const QScriptProgram& program);

    // Active callback timers, in start order, without duplicates.
    // addActiveTimer ignores a timer already listed; removeActiveTimer removes
    // the entry of the timer, if any.
    void addActiveTimer(KyScriptCallbackTimer* timer);
    void removeActiveTimer(KyScriptCallbackTimer* timer);
    // Calls stop() on every still existing timer of a copy of the list, then
    // empties the list.
    void stopActiveTimers();
    // Number of listed timers (dead entries included until removed).
    int getActiveTimerCount() const;
    bool isActiveTimer(KyScriptCallbackTimer* timer) const;

private:
    friend class KyScriptCallbackTimer;
    // Every callback timer made for this engine announces itself here, so
    // that the destructor can detach the ones still alive.
    void attachCallbackTimer(KyScriptCallbackTimer* timer);
    // resetProjectObject, then the component names listed on `project`.
    void registerProjectObject();
    // Makes the `project` object on first use, else drops its callback and
    // temporary values; (re)sets it as the global. The component names it
    // lists stay until registerComponentNames.
    void resetProjectObject();
    void logMessage(const QString& text);

    KyProject* m_project; // owns this engine
    bool m_busy = false;
    KyReference<KyProjectScriptProxy> m_projectProxy;
    QScriptValue m_projectObject; // the script wrapper of m_projectProxy
    QScriptProgram m_currentProgram;
    QSet<QString> m_includedScripts;
    QList<QPointer<KyScriptCallbackTimer>> m_activeTimers;
    QList<QPointer<KyScriptCallbackTimer>> m_callbackTimers;
};

#endif // KYSCRIPTENGINE_H
