// The script object `project`; GUI thread, called from scripts of the
// project's engine and from the QML proxy.
#include "kyprojectscriptproxy.h"

#include "kydbccomponent.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysource.h"
#include "kytrigger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

namespace {

// The five component lists in registration order.
template <class F>
void forEachComponent(KyProject* project, F f)
{
    // The order matters for duplicated names: registerComponentNames keeps the first component it
    // meets, so a data source wins over a scriptlet of the same name.
    for (const auto& c : project->getDataSourceList())
        f(static_cast<KyComponent*>(c.data()));
    for (const auto& c : project->getPresenterList())
        f(static_cast<KyComponent*>(c.data()));
    for (const auto& c : project->getScriptletList())
        f(static_cast<KyComponent*>(c.data()));
    for (const auto& c : project->getTriggerList())
        f(static_cast<KyComponent*>(c.data()));
    for (const auto& c : project->getNetworkDBCList())
        f(static_cast<KyComponent*>(c.data()));
}

} // namespace

KyProjectScriptProxy::KyProjectScriptProxy(KyProject* project)
    : m_project(project)
{
    // Queued delivery copies the arguments into an event, which needs the type known to Qt's
    // meta-type system by this name.
    qRegisterMetaType<KyProject::State>("KyProject::State");
    // Queued: a change the script makes itself reaches the callback when the
    // script next handles events.
    connect(project, &KyProject::stateChanged, this, &KyProjectScriptProxy::stateChanged, Qt::QueuedConnection);
}

KyProjectScriptProxy::~KyProjectScriptProxy() = default;

const QString KyProjectScriptProxy::getObjectText()
{
    return QStringLiteral("project-script-proxy");
}

QString KyProjectScriptProxy::getProjectDirectory() const
{
    return m_project->getDirectory();
}

QObject* KyProjectScriptProxy::getTrafficGenerator() const
{
    // A QObject (first base) made by the main program; the project only
    // carries the pointer. Its script wrapper never owns it.
    return reinterpret_cast<QObject*>(m_project->getCANSendTool());
}

// Can be run again after components have changed. The engine's global `project` object must
// already be in place, as the names become its properties. The keys of m_names are compared but
// never dereferenced here, so components that are gone do no harm.
void KyProjectScriptProxy::registerComponentNames(KyScriptEngine* engine)
{
    QScriptValue object = engine->globalObject().property(QStringLiteral("project"));
    // The names of components that left or were renamed go; the others are
    // set again below.
    for (const QString& name : qAsConst(m_names))
        object.setProperty(name, QScriptValue());
    // Must be emptied together with the properties: areComponentNamesStale relies on m_names
    // showing what is registered.
    m_names.clear();
    forEachComponent(m_project, [&](KyComponent* component) {
        const QString name = component->objectName();
        if (name.isEmpty())
            return;
        // Through the prototype chain: members of this object count.
        if (object.property(name).isValid()) {
            m_project->logMessage(QStringLiteral("WARNING: object name '") + name
                                  + QStringLiteral("' is duplicated in project"));
            return;
        }
        // Reached only by names that were still free. A component called "log" collides with the
        // method of that name, gets the warning and is not recorded, so the next run does not
        // clear a property it never set.
        m_names.insert(component, name);
        object.setProperty(name, component->registerToScriptEngine(engine), QScriptValue::KeepExistingFlags);
    });
}

// Script values belong to the engine that made them, so they must be let go before that engine
// goes. Values kept by the project are plain text and stay.
void KyProjectScriptProxy::clearCallbackAndValues()
{
    m_callback = QScriptValue();
    m_values.clear();
}

bool KyProjectScriptProxy::areComponentNamesStale() const
{
    bool stale = false;
    forEachComponent(m_project, [&](KyComponent* component) {
        const QString name = component->objectName();
        const auto it = m_names.constFind(component);
        // An unnamed component is stale if it is still registered under a name; a named one if it
        // is not registered or is registered under a different name.
        if (name.isEmpty() ? it != m_names.constEnd() : (it == m_names.constEnd() || it.value() != name))
            stale = true;
    });
    return stale;
}

// In a call from a script, context() is set and the error becomes a script exception; without one,
// as in a direct call by the QML proxy, it goes to the log. throwError does not leave the C++
// function, so callers must return themselves.
void KyProjectScriptProxy::fail(const QString& text)
{
    if (context())
        context()->throwError(text);
    else
        m_project->logMessage(QStringLiteral("ERROR: ") + text);
}

void KyProjectScriptProxy::logMessage(const QString& text)
{
    m_project->logMessage(text);
}

void KyProjectScriptProxy::log(const QString& text)
{
    m_project->logMessage(text);
}

void KyProjectScriptProxy::clearConsole()
{
    m_project->emitClearConsoleSignal();
}

int KyProjectScriptProxy::currentState() const
{
    return static_cast<int>(m_project->getCurrentState());
}

void KyProjectScriptProxy::waitForStateChange(int timeout_in_ms)
{
    // Taken now: nested script calls during the wait reuse this object.
    auto* scriptEngine = qobject_cast<KyScriptEngine*>(engine());
    const KyProject::State noted = m_project->getCurrentState();
    QElapsedTimer clock;
    clock.start();
    // Wakes the blocking event wait at the time-out; re-armed on every pass
    // since a timer may fire a little before the clock says the time is up.
    QTimer wake;
    wake.setSingleShot(true);
    for (;;) {
        // With a time-out of 500 ms and an unrelated event after 200 ms, the next pass waits for
        // the remaining 300 ms. A time-out of 0 or less skips the wait and ends in the time-out
        // error.
        const qint64 remaining = timeout_in_ms - clock.elapsed();
        if (remaining <= 0 || m_project->getCurrentState() != noted)
            break;
        if (scriptEngine && scriptEngine->isEndingScripts()) {
            // Renewed in the waiting call: the script does not run on.
            scriptEngine->abortEvaluation();
            return;
        }
        // The timer has no slot; its event alone ends the blocking wait. The cast cannot overflow,
        // as `remaining` never exceeds the int passed in.
        wake.start(static_cast<int>(remaining));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (m_project->getCurrentState() == noted)
        fail(QStringLiteral("Timeout waiting for project to change state"));
}

void KyProjectScriptProxy::registerStateChangeCallback(QScriptValue callback)
{
    // A refused argument leaves an earlier callback in place; a new function replaces it, so there
    // is one callback at a time.
    if (!callback.isFunction()) {
        fail(QStringLiteral("Callback must be a function"));
        return;
    }
    m_callback = callback;
}

void KyProjectScriptProxy::activate()
{
    if (m_project->getCurrentState() != KyProject::Idle) {
        fail(QStringLiteral("Must be in Idle state in order to activate"));
        return;
    }
    if (!m_project->prepareSession())
        fail(QStringLiteral("Failed to activate project"));
}

void KyProjectScriptProxy::startRecord()
{
    if (m_project->getCurrentState() != KyProject::Armed) {
        fail(QStringLiteral("Must be in Armed state to start record"));
        return;
    }
    if (!m_project->startRecord(QString(), QString()))
        fail(QStringLiteral("Failed to start record"));
}

void KyProjectScriptProxy::stop()
{
    m_project->stop(true);
}

void KyProjectScriptProxy::pause()
{
    m_project->pause();
}

void KyProjectScriptProxy::play()
{
    if (KySession* session = m_project->getCurrentSession())
        m_project->playSession(session);
}

void KyProjectScriptProxy::storeValue(const QString& key, QScriptValue value, bool permanent)
{
    // Undefined and null are ignored and do not erase an existing value; that takes removeValue.
    if (!value.isValid() || value.isNull())
        return;
    // A key the project already stores stays permanent even when `permanent` is false. Kept in
    // m_values, the new value would be hidden, because value() asks the project first.
    if (permanent || m_project->hasStoredScriptValue(key)) {
        QString text;
        if (value.isString())
            text = value.toString();
        else if (value.isVariant() && value.toVariant().canConvert<QString>())
            text = value.toVariant().toString();
        else {
            fail(QStringLiteral("Only string values can be permanently stored"));
            return;
        }
        m_project->storeScriptValue(key, text);
        // A key lives in one store only. A leftover entry here would show up again once
        // removeValue had deleted the project's copy.
        m_values.remove(key);
        return;
    }
    m_values.insert(key, value);
}

void KyProjectScriptProxy::storeValue(const QString& key, QScriptValue value)
{
    storeValue(key, value, false);
}

void KyProjectScriptProxy::removeValue(const QString& key)
{
    if (m_project->hasStoredScriptValue(key))
        m_project->removeStoredScriptValue(key);
    else
        m_values.remove(key);
}

QScriptValue KyProjectScriptProxy::value(const QString& key)
{
    if (m_project->hasStoredScriptValue(key))
        return QScriptValue(m_project->readStoredScriptValue(key));
    return m_values.value(key);
}

// Drops only the values held in memory; those the project stores remain until removeValue is
// called for their key.
void KyProjectScriptProxy::clearStoredValues()
{
    m_values.clear();
}

void KyProjectScriptProxy::stateChanged(KyProject::State prev_state, KyProject::State new_state)
{
    KyScriptEngine* engine = m_project->getScriptEngine();
    // Changes that arrive while no script is evaluating are dropped, not kept for later. A script
    // therefore sees them only while it handles events, as in waitForStateChange.
    if (!m_callback.isFunction() || !engine || !engine->isEvaluating())
        return;
    // The array becomes the callback's argument list: the previous state, then the new one, as the
    // same numbers that currentState() returns.
    QScriptValue arguments = engine->newArray(2);
    arguments.setProperty(0, int(prev_state));
    arguments.setProperty(1, int(new_state));
    engine->callFunction(m_callback, arguments, QStringLiteral("project state-change callback"));
}
