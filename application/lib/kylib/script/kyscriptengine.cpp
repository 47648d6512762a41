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

Q_LOGGING_CATEGORY(lcScript, "pelkora.script")

namespace {

// Handles the thread's events until `ms` milliseconds passed or an exception
// (a callback's, an abort) is pending in the engine. A precise wake-up timer
// lets the wait block in the event dispatcher instead of spinning.
QScriptValue waitHandlingEvents(QScriptEngine* engine, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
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
    return waitHandlingEvents(engine, context->argument(0).toInt32());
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
{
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
    handleUncaughtException(QFileInfo(program.fileName()).fileName());

    // Popped first: the run's variables become unreachable, so objects held
    // only by them (timers, streams) are collected now.
    popContext();
    collectGarbage();
    m_busy = false;
    m_currentProgram = QScriptProgram();
    return result;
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
