#include "kyscriptcallbacktimer.h"

#include "kyscriptengine.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtScript/QScriptContext>

namespace {
constexpr int MaxActiveTimers = 20;
constexpr int MinimumTimeoutInMs = 5;
} // namespace

KyScriptCallbackTimer::KyScriptCallbackTimer(const QScriptValue& callback, KyScriptEngine* engine)
    : QObject(nullptr)
    , m_timer(new QTimer(this))
    , m_callback(callback)
    , m_engine(engine)
{
    m_timer->setSingleShot(false);
    // Intervals are short (from 5 ms): a coarse timer would add up to 5 %.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &KyScriptCallbackTimer::onTimeout);
    if (m_engine) {
        m_engine->attachCallbackTimer(this);
        const QString file = QFileInfo(m_engine->getCurrentScriptProgram().fileName()).fileName();
        m_scriptName = file.isEmpty() ? QStringLiteral("timer callback") : QStringLiteral("timer callback of ") + file;
    }
}

KyScriptCallbackTimer::~KyScriptCallbackTimer()
{
    m_timer->stop();
    if (m_engine)
        m_engine->removeActiveTimer(this);
}

void KyScriptCallbackTimer::start(int timeout_in_ms)
{
    if (m_engine && m_engine->getActiveTimerCount() >= MaxActiveTimers) {
        throwScriptError(QStringLiteral("More then 20 active script timers"));
        return;
    }
    if (timeout_in_ms < MinimumTimeoutInMs) {
        throwScriptError(QStringLiteral("Minimum allowed timeout from script timers is 5 ms"));
        return;
    }
    m_timer->start(timeout_in_ms);
    if (m_engine)
        m_engine->addActiveTimer(this);
}

void KyScriptCallbackTimer::stop()
{
    m_timer->stop();
    if (m_engine)
        m_engine->removeActiveTimer(this);
}

bool KyScriptCallbackTimer::isSingleShot() const
{
    return m_timer->isSingleShot();
}

void KyScriptCallbackTimer::setSingleShot(bool singleShot)
{
    m_timer->setSingleShot(singleShot);
}

bool KyScriptCallbackTimer::isRunning() const
{
    return m_timer->isActive();
}

void KyScriptCallbackTimer::onTimeout()
{
    if (!m_callback.isFunction() || !m_engine || !m_engine->areScriptsAllowed())
        return;
    if (m_inCallback) {
        // The callback is still running (it waits in a nested event loop).
        throwScriptError(QStringLiteral("Timer callback invoked recursively"));
        return;
    }
    // A single-shot timer is no longer active once it fired, so its callback
    // may start another timer even when the list was full.
    if (m_timer->isSingleShot())
        m_engine->removeActiveTimer(this);

    // Garbage collection during the callback may delete this timer when no
    // script value refers to it any more.
    QPointer<KyScriptCallbackTimer> self(this);
    m_inCallback = true;
    // The result is ignored; an exception stays pending in the engine.
    m_engine->callFunction(m_callback, QScriptValue(), m_scriptName);
    if (self)
        m_inCallback = false;
}

void KyScriptCallbackTimer::detachEngine()
{
    m_timer->stop();
    m_engine = nullptr;
}

void KyScriptCallbackTimer::throwScriptError(const QString& text)
{
    if (m_engine)
        m_engine->currentContext()->throwError(text);
}
