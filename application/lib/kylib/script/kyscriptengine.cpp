#include "kyscriptengine.h"

#include "kycomponent.h"
#include "kydbccomponent.h"
#include "kyproject.h"
#include "kyscriptcallbacktimer.h"
#include "kyscriptletcomponent.h"
#include "kyscripttimer.h"
#include "kysource.h"
#include "kytrigger.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtScript/QScriptContext>

namespace {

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
    globalObject().setProperty(QStringLiteral("Timer"), newFunction(&constructTimer),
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
}

void KyScriptEngine::registerSourceList()
{
    QScriptValue global = globalObject();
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
