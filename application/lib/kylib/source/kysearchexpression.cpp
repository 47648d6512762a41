/*
 * Wraps the expression in a JavaScript function once, then calls that function for each evaluation
 * with the record's values set as globals. A helper thread watches each run: the evaluating thread
 * arms it before entering the engine and disarms it afterwards, and past the deadline the helper
 * interrupts the engine. Both threads share the deadline and its flags under one mutex. Whoever
 * sees that the helper fired must clear the engine's interrupted state before using it again.
 */
#include "kysearchexpression.h"

#include <QtQml/QJSEngine>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Interrupts the engine when an evaluation runs past its deadline.
// QJSEngine::setInterrupted may be called from any thread.
class KySearchExpression::Watchdog
{
public:
    explicit Watchdog(QJSEngine* engine) : m_engine(engine), m_thread([this] { loop(); }) {}
    ~Watchdog()
    {
        {
            // The lock ends before the join: the loop needs the mutex to wake from its wait, see
            // m_quit and return.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }

    void arm(int ms)
    {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            m_armed = true;
            // A thread already waiting for an earlier deadline wakes then and
            // waits again for this one: evaluations back to back cost no
            // wake-up (and no thread switch) each.
            wake = m_idle;
        }
        if (wake)
            m_changed.notify_one();
    }

    // True when the evaluation was cut off.
    bool disarm()
    {
        // Once this returns, no late interrupt can follow, because the loop fires only under the
        // same mutex and while armed. The caller can therefore clear the interruption for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        const bool fired = m_fired;
        m_fired = false;
        return fired;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_idle = true;
                m_changed.wait(lock);
                m_idle = false;
                continue;
            }
            const auto deadline = m_deadline;
            m_changed.wait_until(lock, deadline);
            // Tests the current m_deadline, not the copy waited for. Armed at 0 ms, disarmed, and
            // armed again at 3 ms with a limit of 1000, the thread wakes at 1000, finds 1003 not
            // reached and waits again. If disarmed meanwhile, it goes idle.
            if (m_armed && std::chrono::steady_clock::now() >= m_deadline) {
                m_armed = false;
                m_fired = true;
                m_engine->setInterrupted(true);
            }
        }
    }

    QJSEngine* m_engine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    bool m_fired = false;
    bool m_quit = false;
    bool m_idle = false; // the thread waits without a deadline
    // Declared last so that the thread starts when the mutex and flags it uses are already
    // initialised.
    std::thread m_thread;
};

KySearchExpression::KySearchExpression(const QString& expression) : m_engine(new QJSEngine)
{
    QJSValue global = m_engine->globalObject();
    global.setProperty(QStringLiteral("time"), QJSValue(QJSValue::UndefinedValue));
    global.setProperty(QStringLiteral("secInUs"), 1000000.0);
    global.setProperty(QStringLiteral("minInUs"), 60000000.0);
    global.setProperty(QStringLiteral("hourInUs"), 3600000000.0);
    m_watchdog.reset(new Watchdog(m_engine.get()));
    // Compiled once; the line break keeps a trailing comment from eating the
    // closing parenthesis.
    m_watchdog->arm(TimeoutMs);
    m_function = m_engine->evaluate(QStringLiteral("(function () { return (") + expression
                                    + QStringLiteral("\n); })"));
    if (m_watchdog->disarm()) {
        m_engine->setInterrupted(false);
        m_error = QStringLiteral("timeout");
        m_function = QJSValue();
    } else if (m_function.isError()) {
        m_error = m_function.toString();
        m_function = QJSValue();
    }
}

KySearchExpression::~KySearchExpression()
{
    // The watchdog goes first, as its thread holds a plain pointer to the engine; the script
    // values are released while the engine still exists.
    m_watchdog.reset();
    m_objects.clear();
    m_function = QJSValue();
}

void KySearchExpression::defineObject(const QString& name, const QStringList& properties)
{
    QJSValue object = m_engine->newObject();
    for (const QString& p : properties)
        object.setProperty(p, QJSValue(QJSValue::UndefinedValue));
    m_engine->globalObject().setProperty(name, object);
    m_objects.insert(name, object);
}

// A name that was not defined is looked up among the globals; if that yields no object, the value
// is dropped silently.
void KySearchExpression::setValue(const QString& object, const QString& property, const QJSValue& value)
{
    // The defined objects are kept: no global lookup per value.
    auto it = m_objects.constFind(object);
    QJSValue o = it != m_objects.constEnd() ? it.value() : m_engine->globalObject().property(object);
    if (o.isObject())
        o.setProperty(property, value);
}

void KySearchExpression::setGlobal(const QString& name, const QJSValue& value)
{
    m_engine->globalObject().setProperty(name, value);
}

KySearchExpression::Result KySearchExpression::evaluate(qint64 timeInUs)
{
    // After a failed compilation the function is undefined, so every call ends here with the
    // constructor's message kept. A timeout while compiling thus gives Error, not Timeout.
    if (!m_function.isCallable()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the expression cannot be evaluated");
        return Error;
    }
    m_engine->globalObject().setProperty(QStringLiteral("time"), double(timeInUs));
    m_watchdog->arm(TimeoutMs);
    const QJSValue result = m_function.call();
    // Checked before isError(), since an interrupted call also returns an error value.
    if (m_watchdog->disarm()) {
        m_engine->setInterrupted(false);
        return Timeout;
    }
    if (result.isError()) {
        m_error = result.toString();
        return Error;
    }
    return result.toBool() ? True : False;
}

// The state starts as false, so the inputs false, true, true, false report nothing, On, nothing,
// Off. matchText is left untouched when nothing changed.
bool KySearchExpression::stateChanged(bool value, QString& matchText)
{
    if (value == m_lastState)
        return false;
    m_lastState = value;
    matchText = value ? QStringLiteral("[-- On  --] ") : QStringLiteral("[-- Off --] ");
    return true;
}
