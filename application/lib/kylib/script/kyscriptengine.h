#ifndef KYSCRIPTENGINE_H
#define KYSCRIPTENGINE_H

#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptProgram>

class KyProject;
class KyProjectScriptProxy;
class KyScriptCallbackTimer;
class QTimer;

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
// Scriptlets, trigger conditions and callbacks enter the engine through
// runScript, callFunction and evaluateScript, which count how deeply script
// code is nested. Qt Script aborts only while the engine counts as
// evaluating, which a plain QScriptValue::call from the event loop does
// not, so callFunction calls inside a pushed context. endRunningScripts
// (Stop, closing, restart) aborts the running code, makes the waits return
// at once and refuses new code until the stack has unwound; a watchdog
// renews the abort every 50 ms meanwhile. While script code runs the engine
// holds a reference to its project, so that neither is deleted under a
// waiting script: the last reference is let go once the event delivery that
// ran the script has returned.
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

    // Calls the function (of this engine) with the global object as `this`
    // and the script array arguments (invalid: none), as script code that
    // endRunningScripts can end. The function's result; an exception it
    // throws stays pending, as after QScriptValue::call. An invalid value
    // when the call was ended, or refused: not a function of this engine, or
    // the running scripts are being ended. scriptName names the code in the
    // log line of an end.
    QScriptValue callFunction(const QScriptValue& function, const QScriptValue& arguments,
                              const QString& scriptName);
    // Evaluates code in the current context as QScriptEngine::evaluate does,
    // counted as running script code. Refused with a log line, and an
    // invalid result, while the running scripts are being ended.
    QScriptValue evaluateScript(const QString& code, const QString& scriptName);

    // True while script code entered through this engine runs or waits.
    bool isRunningScript() const { return m_depth > 0; }
    // True from endRunningScripts until the script stack has unwound.
    bool isEndingScripts() const { return m_ending; }
    // Ends the running script code: aborts it, makes delay(),
    // waitForStateChange() and executeProgram() return at once and refuses
    // new script code until the stack has unwound, then logs
    // "Script <name> was ended" for every ended script. Without script code
    // running only abortEvaluation() is called.
    void endRunningScripts();
    // Deletes the engine once no script code runs on it any more; it runs
    // no new code meanwhile. The caller ended the running code first.
    void deleteWhenUnwound();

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
    // Script code enters and leaves; false (nothing entered) while ending
    // or going.
    bool enterScript(const QString& scriptName);
    void leaveScript();
    // Lets go of the project reference held while script code ran.
    void releaseProject();
    void onWatchdog();
    // resetProjectObject, then the component names listed on `project`.
    void registerProjectObject();
    // Makes the `project` object on first use, else drops its callback and
    // temporary values; (re)sets it as the global. The component names it
    // lists stay until registerComponentNames.
    void resetProjectObject();
    void logMessage(const QString& text);

    KyProject* m_project; // owns this engine
    bool m_busy = false;
    // Nesting depth of the script code entered through this engine, and the
    // names of that code, outermost first.
    int m_depth = 0;
    QStringList m_runningScripts;
    bool m_ending = false;
    bool m_deleteWhenUnwound = false;
    // A reference to m_project is held while m_depth > 0.
    bool m_holdsProject = false;
    QTimer* m_watchdog; // Qt child; renews the abort while ending
    KyReference<KyProjectScriptProxy> m_projectProxy;
    QScriptValue m_projectObject; // the script wrapper of m_projectProxy
    QScriptProgram m_currentProgram;
    QSet<QString> m_includedScripts;
    QList<QPointer<KyScriptCallbackTimer>> m_activeTimers;
    QList<QPointer<KyScriptCallbackTimer>> m_callbackTimers;
};

#endif // KYSCRIPTENGINE_H
