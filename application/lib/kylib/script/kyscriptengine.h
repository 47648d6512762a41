#ifndef KYSCRIPTENGINE_H
#define KYSCRIPTENGINE_H

#include "kylib_global.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptProgram>

class KyProject;
class KyScriptCallbackTimer;

// The JavaScript engine of one project, shared by its scriptlets, script
// triggers and QML views. Its Qt parent is the project, which owns it.
//
// Globals defined here: the constructor `Timer` (`Timer(callback)` makes a
// KyScriptCallbackTimer, `Timer()` a KyScriptTimer stopwatch) and, after
// registerSourceList(), the arrays `source`, `presenter`, `scriptlet`,
// `trigger` and `dbc` of the project's components.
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

    // Rebuilds the global arrays "source" (data sources), "presenter",
    // "scriptlet", "trigger" and "dbc" (the project's network database list)
    // in project order. The extensions named by a component's Qt property
    // "extensionList" are imported before the component is added.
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
    void logMessage(const QString& text);

    KyProject* m_project; // owns this engine
    QScriptProgram m_currentProgram;
    QSet<QString> m_includedScripts;
    QList<QPointer<KyScriptCallbackTimer>> m_activeTimers;
    QList<QPointer<KyScriptCallbackTimer>> m_callbackTimers;
};

#endif // KYSCRIPTENGINE_H
