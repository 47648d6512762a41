// ProjectStateEventListener of QML views; GUI thread.
#include "kyqmlprojectstateeventlistener.h"

#include "kyprojectqmlproxy.h"
#include "kysession.h"
#include "kytimerbase.h"

#include <QtCore/QLoggingCategory>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

Q_LOGGING_CATEGORY(lcQMLStateListener, "pelkora.app.qmllistener", QtWarningMsg)

KyQMLProjectStateEventListener::KyQMLProjectStateEventListener(QObject* parent)
    : QObject(parent)
{
    qCDebug(lcQMLStateListener) << "IN";
}

KyQMLProjectStateEventListener::~KyQMLProjectStateEventListener() = default;

void KyQMLProjectStateEventListener::classBegin()
{
    qCDebug(lcQMLStateListener) << "IN";
}

void KyQMLProjectStateEventListener::componentComplete()
{
    QQmlContext* context = QQmlEngine::contextForObject(this);
    if (!context)
        return;
    const QVariant value = context->contextProperty(QStringLiteral("project"));
    QObject* object = value.value<QObject*>();
    if (!object)
        object = value.value<KyProjectQMLProxy*>();
    auto* proxy = qobject_cast<KyProjectQMLProxy*>(object);
    qCDebug(lcQMLStateListener) << " qml_proxy " << proxy;
    if (!proxy || !proxy->getProject())
        return;
    m_project = proxy->getProject();
    connect(m_project.data(), &KyProject::stateChanged, this, &KyQMLProjectStateEventListener::stateChanged,
            Qt::QueuedConnection);
    connect(m_project.data(), &KyProject::seekDone, this, &KyQMLProjectStateEventListener::seekDone);
    connect(m_project.data(), &KyProject::recordBreak, this, &KyQMLProjectStateEventListener::recordBreak);
    connect(m_project.data(), &QObject::destroyed, this, &KyQMLProjectStateEventListener::onProjectDestroyed);
    const KyProject::State state = m_project->getCurrentState();
    stateChanged(state, state);
}

void KyQMLProjectStateEventListener::stateChanged(KyProject::State, KyProject::State new_state)
{
    if (!m_project)
        return;
    qint64 time = 0;
    KySession* session = m_project->getCurrentSession();
    if (session) {
        if (new_state == KyProject::Playing) {
            const KyReference<KyTimerBase> clock = m_project->getPlaybackTimer();
            emit playing(qMax<qint64>(0, session->getElapsedTimeInUs(clock.data())));
            return;
        }
        const KyReference<KyTimerBase> clock = m_project->getRecordTimer();
        time = session->getElapsedTimeInUs(clock.data());
    } else {
        time = KyTimerBase::getCurrentTimeInUs();
    }
    switch (new_state) {
    case KyProject::Idle:
        emit idle(time);
        break;
    case KyProject::Preparing:
        emit preparing(time);
        break;
    case KyProject::Armed:
        emit armed(time);
        break;
    case KyProject::Recording:
        emit recording(time);
        break;
    case KyProject::Playing:
        emit playing(qMax<qint64>(0, time));
        break;
    case KyProject::Pause:
        emit pause(time);
        break;
    default: // Rewind: nothing
        break;
    }
}

void KyQMLProjectStateEventListener::onProjectDestroyed()
{
    m_project = nullptr;
}
