#include "kyscriptengine.h"

#include "kycomponent.h"
#include "kydbccomponent.h"
#include "kyfsscriptproxy.h"
#include "kyproject.h"
#include "kyprojectscriptproxy.h"
#include "kyscriptcallbacktimer.h"
#include "kyscriptletcomponent.h"
#include "kyscripttimer.h"
#include "kysource.h"
#include "kysystemscriptproxy.h"
#include "kytrigger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptContextInfo>

Q_LOGGING_CATEGORY(lcScript, "pelkora.script", QtWarningMsg)

namespace {

// How often an end request is renewed while the script stack unwinds.
constexpr int WatchdogIntervalInMs = 50;

// Handles the thread's events until `ms` milliseconds passed, an exception
// (a callback's, an abort) is pending in the engine or the running scripts
// are being ended. A precise wake-up timer lets the wait block in the event
// dispatcher instead of spinning.
QScriptValue waitHandlingEvents(KyScriptEngine* engine, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (engine->isEndingScripts()) {
            // Renewed here, in the waiting call, so that the script does not
            // run on after the wait returns.
            engine->abortEvaluation();
            return engine->undefinedValue();
        }
        if (engine->hasUncaughtException())
            return engine->uncaughtException();
        if (ms <= 0) {
            QCoreApplication::processEvents();
            return engine->hasUncaughtException() ? engine->uncaughtException() : engine->undefinedValue();
        }
        const qint64 remaining = ms - clock.elapsed();
        if (remaining <= 0)
            return engine->undefinedValue();
        // Re-armed on every pass: a timer may fire a little before the
        // clock says the time is up, and the blocking wait needs an event.
        wake.start(static_cast<int>(remaining));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Global `delay(milli-seconds)`.
QScriptValue scriptDelay(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() == 0)
        return context->throwError(QStringLiteral("missing parameter in call to delay(milli-seconds)"));
    if (context->argumentCount() > 1)
        return context->throwError(QStringLiteral("delay(milli-seconds) with too many parameters"));
    if (context->isCalledAsConstructor())
        return context->throwError(QStringLiteral("delay(milli-seconds) can only be used a function"));
    return waitHandlingEvents(qobject_cast<KyScriptEngine*>(engine), context->argument(0).toInt32());
}

// Global `includeScript(script-file-path)`: runs a file once per run,
// relative paths against the including program's directory.
QScriptValue scriptInclude(QScriptContext* context, QScriptEngine* scriptEngine)
{
    auto* engine = qobject_cast<KyScriptEngine*>(scriptEngine);
    if (context->argumentCount() == 0)
        return context->throwError(QStringLiteral("missing parameter in call to includeScript(script-file-path)"));
    if (context->argumentCount() > 1)
        return context->throwError(QStringLiteral("includeScript(script-file-path) with too many parameters"));
    if (context->isCalledAsConstructor())
        return context->throwError(QStringLiteral("includeScript(script-file-path) can only be used a function"));
    // A nested evaluation would undo the abort of an ending script.
    if (engine->isEndingScripts()) {
        engine->abortEvaluation();
        return engine->undefinedValue();
    }

    const QScriptProgram previous = engine->getCurrentScriptProgram();
    const QString argument = context->argument(0).toString();
    // Without a current program (a callback outside a run) the base is the
    // process's current directory.
    const QString base = previous.isNull() ? QDir::currentPath() : QFileInfo(previous.fileName()).dir().absolutePath();
    const QString path = QDir::cleanPath(QDir(base).absoluteFilePath(argument));
    if (engine->isScriptIncluded(path)) {
        qCDebug(lcScript) << "script already included:" << path;
        return engine->undefinedValue();
    }
    // Listed before it runs, so a file including itself runs once.
    engine->includeScript(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return context->throwError(QStringLiteral("Failed to open ") + path + QStringLiteral(", ") + file.errorString());
    const QScriptProgram program(QString::fromUtf8(file.readAll()), path, 1);
    engine->setCurrentScriptProgram(program);
    // Evaluated in the caller's context, so its declarations land where the
    // including script's would.
    context->setActivationObject(context->parentContext()->activationObject());
    context->setThisObject(context->parentContext()->thisObject());
    const QScriptValue result = engine->evaluate(program);
    engine->setCurrentScriptProgram(previous);
    return result;
}

// The global `Timer`: `Timer(function)` makes a callback timer, `Timer()` a
// stopwatch; with `new` or without, the created object is the result.
QScriptValue constructTimer(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() == 1 && context->argument(0).isFunction()) {
        auto* timer = new KyScriptCallbackTimer(context->argument(0), qobject_cast<KyScriptEngine*>(engine));
        return engine->newQObject(timer, QScriptEngine::ScriptOwnership);
    }
    if (context->argumentCount() > 0)
        return context->throwError(QStringLiteral("Timer() takes no arguments"));
    return engine->newQObject(new KyScriptTimer(), QScriptEngine::ScriptOwnership);
}

// A script array of the components' wrappers, in list order. The wrappers
// never own the components (Qt ownership, see KyComponent).
template <class List>
QScriptValue makeComponentArray(KyScriptEngine* engine, const List& components)
{
    QScriptValue array = engine->newArray(static_cast<uint>(components.size()));
    quint32 index = 0;
    for (const auto& reference : components) {
        KyComponent* component = reference.data();
        const QVariant extensions = component->property("extensionList");
        if (extensions.isValid()) {
            const QStringList names = extensions.toStringList();
            for (const QString& name : names)
                engine->importExtension(name);
        }
        array.setProperty(index++, component->registerToScriptEngine(engine), QScriptValue::KeepExistingFlags);
    }
    return array;
}

} // namespace

KyScriptEngine::KyScriptEngine(KyProject* project)
    : QScriptEngine(project)
    , m_project(project)
    , m_watchdog(new QTimer(this))
{
    m_watchdog->setInterval(WatchdogIntervalInMs);
    connect(m_watchdog, &QTimer::timeout, this, &KyScriptEngine::onWatchdog);
    importExtension(QStringLiteral("project"));
    QScriptValue global = globalObject();
    global.setProperty(QStringLiteral("delay"), newFunction(&scriptDelay, 1), QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("includeScript"), newFunction(&scriptInclude, 1),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("Timer"), newFunction(&constructTimer), QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("fs"), newQObject(new KyFSScriptProxy(), QScriptEngine::ScriptOwnership),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("system"),
                       newQObject(new KySystemScriptProxy(), QScriptEngine::ScriptOwnership),
                       QScriptValue::KeepExistingFlags);
    // Pending events are handled every 5 ms while a script evaluates, so
    // windows stay responsive and a stop request can reach a running script.
    setProcessEventsInterval(5);
}

KyScriptEngine::~KyScriptEngine()
{
    stopActiveTimers();
    const auto timers = m_callbackTimers;
    for (const auto& timer : timers) {
        if (timer)
            timer->detachEngine();
    }
    m_callbackTimers.clear();
    m_includedScripts.clear();
    m_currentProgram = QScriptProgram();
    m_projectObject = QScriptValue();
    m_projectProxy.reset();
}

QScriptValue KyScriptEngine::runScript(const QScriptProgram& program, QScriptValue argument)
{
    if (!areScriptsAllowed()) {
        logMessage(QStringLiteral("Script %1 not run: the scripts of this project are off")
                       .arg(QFileInfo(program.fileName()).fileName()));
        return QScriptValue();
    }
    if (m_busy) {
        logMessage(QStringLiteral("ERROR: JavaScript engine is busy, already executing a script"));
        return QScriptValue();
    }
    const QString name = QFileInfo(program.fileName()).fileName();
    if (!enterScript(name)) {
        logMessage(QStringLiteral("ERROR: script %1 not run, the running scripts are being ended").arg(name));
        return QScriptValue();
    }
    m_busy = true;
    if (!m_projectProxy || m_projectProxy->areComponentNamesStale())
        registerProjectObject();
    m_currentProgram = program;
    m_includedScripts.clear();

    QScriptContext* context = pushContext();
    if (argument.isValid())
        context->activationObject().setProperty(QStringLiteral("argument"), argument,
                                                QScriptValue::KeepExistingFlags);
    const QScriptValue result = evaluate(program);
    handleUncaughtException(name);

    // Popped first: the run's variables become unreachable, so objects held
    // only by them (timers, streams) are collected now.
    popContext();
    collectGarbage();
    m_busy = false;
    m_currentProgram = QScriptProgram();
    leaveScript();
    return result;
}

QScriptValue KyScriptEngine::callFunction(const QScriptValue& function, const QScriptValue& arguments,
                                          const QString& scriptName)
{
    if (!function.isFunction() || function.engine() != this || !enterScript(scriptName))
        return QScriptValue();
    // Qt Script aborts only while the engine counts as evaluating, which a
    // call from the event loop does not; a pushed context makes it count.
    QScriptValue callee = function;
    pushContext();
    QScriptValue result = arguments.isValid() ? callee.call(globalObject(), arguments)
                                              : callee.call(globalObject(), QScriptValueList());
    popContext();
    if (m_ending) {
        // The interruption, not an error of the function.
        clearExceptions();
        result = QScriptValue();
    }
    leaveScript();
    return result;
}

QScriptValue KyScriptEngine::evaluateScript(const QString& code, const QString& scriptName)
{
    if (!enterScript(scriptName)) {
        logMessage(QStringLiteral("ERROR: script %1 not run, the running scripts are being ended").arg(scriptName));
        return QScriptValue();
    }
    const QScriptValue result = evaluate(code, QString(), 1);
    leaveScript();
    return result;
}

void KyScriptEngine::endRunningScripts()
{
    if (m_depth == 0) {
        abortEvaluation();
        return;
    }
    m_ending = true;
    abortEvaluation();
    m_watchdog->start();
}

void KyScriptEngine::deleteWhenUnwound()
{
    if (m_depth == 0)
        deleteLater();
    else
        m_deleteWhenUnwound = true;
}

bool KyScriptEngine::enterScript(const QString& scriptName)
{
    if (m_ending || m_deleteWhenUnwound)
        return false;
    // Not for a project that nobody holds yet or that is being destroyed.
    if (m_depth == 0 && m_project && !m_project->isFloating() && m_project->refCount() > 0) {
        m_project->ref();
        m_holdsProject = true;
    }
    ++m_depth;
    m_runningScripts.append(scriptName);
    return true;
}

void KyScriptEngine::leaveScript()
{
    const QString name = m_runningScripts.takeLast();
    --m_depth;
    if (m_ending)
        logMessage(QStringLiteral("Script %1 was ended").arg(name));
    if (m_depth > 0)
        return;
    if (m_ending) {
        m_ending = false;
        m_watchdog->stop();
        // An abort stays set after the evaluation it ended and would end the
        // next code entered through QScriptValue::call at once; an
        // evaluation clears it.
        evaluate(QString());
    }
    if (m_deleteWhenUnwound)
        deleteLater();
    if (m_holdsProject) {
        m_holdsProject = false;
        releaseProject();
    }
}

void KyScriptEngine::releaseProject()
{
    KyProject* project = m_project;
    if (project->refCount() > 1) {
        project->unref();
        return;
    }
    // The last reference: the project goes once the event delivery that ran
    // the script has returned (deferred deletion keeps to that level), since
    // its callers still use the project and its components.
    auto* release = new QObject;
    connect(release, &QObject::destroyed, [project]() { project->unref(); });
    release->deleteLater();
}

void KyScriptEngine::onWatchdog()
{
    // Runs from the event processing inside the script code (every 5 ms) or
    // inside a wait; a nested evaluation may have undone the last abort.
    if (m_depth == 0)
        m_watchdog->stop();
    else
        abortEvaluation();
}

QScriptValue KyScriptEngine::runScript(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("ERROR: failed to open ") + path + QStringLiteral(", ") + file.errorString());
        return QScriptValue();
    }
    const QScriptProgram program(QString::fromUtf8(file.readAll()), path, 1);
    return runScript(program, QScriptValue());
}

bool KyScriptEngine::areScriptsAllowed() const
{
    return !m_project || m_project->areScriptsAllowed();
}

void KyScriptEngine::handleUncaughtException(const QString& script_name)
{
    if (!hasUncaughtException())
        return;
    const QScriptValue exception = uncaughtException();
    const QScriptValue fileName = exception.property(QStringLiteral("fileName"));
    const QScriptValue lineNumber = exception.property(QStringLiteral("lineNumber"));
    const QString location = (fileName.isValid() ? QFileInfo(fileName.toString()).fileName()
                                                 : QStringLiteral("<unknown-source>"))
        + QStringLiteral(":")
        + (lineNumber.isValid() ? lineNumber.toString() : QStringLiteral("<unknown-line-nr>"));
    logMessage(QStringLiteral("Script %1 resulted in an exception: %2 at %3")
                   .arg(script_name, exception.toString(), location));
    const QStringList backtrace = uncaughtExceptionBacktrace();
    for (const QString& line : backtrace)
        logMessage(line);
    clearExceptions();
}

KyProjectScriptProxy* KyScriptEngine::getProjectScriptProxy() const
{
    return m_projectProxy.data();
}

void KyScriptEngine::resetProjectObject()
{
    // Never replaced: a script waiting in one of its calls (waitForStateChange)
    // runs on it while a component added or removed meanwhile registers.
    if (!m_projectProxy) {
        m_projectProxy = KyReference<KyProjectScriptProxy>(new KyProjectScriptProxy(m_project));
        m_projectObject = newQObject(m_projectProxy.data(), QScriptEngine::QtOwnership);
    } else {
        m_projectProxy->clearCallbackAndValues();
    }
    // Set again each time, in case a script assigned the global.
    globalObject().setProperty(QStringLiteral("project"), m_projectObject, QScriptValue::KeepExistingFlags);
}

void KyScriptEngine::registerProjectObject()
{
    resetProjectObject();
    m_projectProxy->registerComponentNames(this);
}

void KyScriptEngine::registerSourceList()
{
    QScriptValue global = globalObject();
    // First, so that extensions imported below can log through `project`.
    resetProjectObject();
    global.setProperty(QStringLiteral("source"), makeComponentArray(this, m_project->getDataSourceList()),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("presenter"), makeComponentArray(this, m_project->getPresenterList()),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("scriptlet"), makeComponentArray(this, m_project->getScriptletList()),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("trigger"), makeComponentArray(this, m_project->getTriggerList()),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("dbc"), makeComponentArray(this, m_project->getNetworkDBCList()),
                       QScriptValue::KeepExistingFlags);
    m_projectProxy->registerComponentNames(this);
}

void KyScriptEngine::importExtension(const QString& name)
{
    clearExceptions();
    QScriptEngine::importExtension(name);
    if (!hasUncaughtException())
        return;
    logMessage(QStringLiteral("Loading extension %1 resulted in an exception: %2 at line %3")
                   .arg(name, uncaughtException().toString(), QString::number(uncaughtExceptionLineNumber())));
    const QStringList backtrace = uncaughtExceptionBacktrace();
    for (const QString& line : backtrace)
        logMessage(line);
}

void KyScriptEngine::includeScript(const QString& path)
{
    m_includedScripts.insert(path);
}

bool KyScriptEngine::isScriptIncluded(const QString& path) const
{
    return m_includedScripts.contains(path);
}

QScriptProgram KyScriptEngine::getCurrentScriptProgram() const
{
    return m_currentProgram;
}

void KyScriptEngine::setCurrentScriptProgram(const QScriptProgram& program)
{
    m_currentProgram = program;
}

void KyScriptEngine::addActiveTimer(KyScriptCallbackTimer* timer)
{
    if (!timer || isActiveTimer(timer))
        return;
    m_activeTimers.append(QPointer<KyScriptCallbackTimer>(timer));
}

void KyScriptEngine::removeActiveTimer(KyScriptCallbackTimer* timer)
{
    for (int i = 0; i < m_activeTimers.size(); ++i) {
        if (m_activeTimers.at(i).data() == timer) {
            m_activeTimers.removeAt(i);
            return;
        }
    }
}

void KyScriptEngine::stopActiveTimers()
{
    const auto timers = m_activeTimers;
    for (const auto& timer : timers) {
        if (timer)
            timer->stop();
    }
    m_activeTimers.clear();
}

int KyScriptEngine::getActiveTimerCount() const
{
    return m_activeTimers.size();
}

bool KyScriptEngine::isActiveTimer(KyScriptCallbackTimer* timer) const
{
    for (const auto& entry : m_activeTimers) {
        if (entry.data() == timer)
            return true;
    }
    return false;
}

void KyScriptEngine::attachCallbackTimer(KyScriptCallbackTimer* timer)
{
    // Drop the entries of timers that garbage collection deleted meanwhile.
    m_callbackTimers.removeAll(QPointer<KyScriptCallbackTimer>());
    m_callbackTimers.append(QPointer<KyScriptCallbackTimer>(timer));
}

void KyScriptEngine::logMessage(const QString& text)
{
    if (m_project)
        m_project->logMessage(text);
}
