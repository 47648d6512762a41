// A session's face for QML; GUI thread.
#include "kysessionqmlproxy.h"

#include "kybookmark.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kytimerbase.h"

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScript)

KySessionQMLProxy::KySessionQMLProxy(KyProject* project, KySession* session)
    : QObject(session)
    , m_project(project)
    , m_session(session)
{
    connect(session, &KySession::displayNameChanged, this, &KySessionQMLProxy::displayNameChanged);
    connect(session, &KySession::commentTextChanged, this, &KySessionQMLProxy::commentTextChanged);
}

KySessionQMLProxy::~KySessionQMLProxy() = default;

QString KySessionQMLProxy::getSessionName() const
{
    return m_session->getObjectText();
}

QString KySessionQMLProxy::getSessionSubDirectory() const
{
    return m_session->getSessionSubDirectory();
}

QString KySessionQMLProxy::getDisplayName() const
{
    return m_session->getDisplayName();
}

void KySessionQMLProxy::setDisplayName(const QString& name)
{
    m_session->setDisplayName(name);
}

QString KySessionQMLProxy::getDisplayNameText() const
{
    return m_session->getDisplayNameText();
}

QString KySessionQMLProxy::getCommentText() const
{
    return m_session->getCommentText();
}

void KySessionQMLProxy::setCommentText(const QString& text)
{
    // The session marks its metadata changed and emits commentTextChanged.
    m_session->setCommentText(text);
}

QDateTime KySessionQMLProxy::getStartDateTime() const
{
    return m_session->getStartDateTime();
}

QDateTime KySessionQMLProxy::getUTCStartDateTime() const
{
    return m_session->getUTCStartDateTime();
}

uint KySessionQMLProxy::getStartDateTimeUSecs() const
{
    return m_session->getStartDateTimeUSecs();
}

qlonglong KySessionQMLProxy::getTimeInUs() const
{
    const int state = static_cast<int>(m_project->getCurrentState());
    if (state >= KyProject::Armed && state <= KyProject::Playing)
        return m_project->getPlaybackTimer()->elapsedInUs() - m_session->getRecordStartTimeOffsetInUs();
    if (state >= KyProject::Idle && state <= KyProject::Rewind)
        return m_session->getPlayPositionInUs();
    return 0;
}

qlonglong KySessionQMLProxy::getTimeInMs() const
{
    return getTimeInUs() / 1000;
}

qlonglong KySessionQMLProxy::getStartTimeOffsetInUs() const
{
    return m_session->getStartTimeOffsetInUs();
}

qlonglong KySessionQMLProxy::getEndTimeInUs() const
{
    if (m_session->isCropped())
        return m_session->getCropEndInUs() - m_session->getCropStartInUs();
    return m_session->getRecordedEndTimeInUs();
}

bool KySessionQMLProxy::isCropped() const
{
    return m_session->isCropped();
}

bool KySessionQMLProxy::isCloned() const
{
    return m_session->isCloned();
}

bool KySessionQMLProxy::isRecording() const
{
    return m_session->isRecording();
}

QStringList KySessionQMLProxy::getBookmarkList() const
{
    QStringList list;
    for (const auto& bookmark : m_session->getBookmarkList())
        list << QStringLiteral("%1: [ \"%2\"]").arg(bookmark->getPositionInUs()).arg(bookmark->getCommentText());
    return list;
}

QStringList KySessionQMLProxy::getLogDataFileList() const
{
    QStringList list;
    for (const auto& file : m_session->getLogDataFileList())
        list << file->getFileName();
    return list;
}

void KySessionQMLProxy::cropSession(qlonglong crop_start_time_in_us, qlonglong crop_stop_time_in_us)
{
    if (m_session->isRecording()) {
        m_session->logMessage(QStringLiteral("ERROR: This session is under recording, cannot crop it."));
        return;
    }
    const qint64 recorded = m_session->getRecordedEndTimeInUs();
    if (!m_session->isCropped()) {
        const qint64 start = crop_start_time_in_us == -1 ? 0 : crop_start_time_in_us;
        const qint64 stop = crop_stop_time_in_us == -1 ? recorded : crop_stop_time_in_us;
        if (start < stop && stop <= recorded) {
            m_session->cropSession(start, stop);
            return;
        }
    } else {
        if (m_session->getCropEndInUs() == -1) {
            m_session->logMessage(QStringLiteral("ERROR: Invalid End-time for crop."));
            return;
        }
        const qint64 start = crop_start_time_in_us == -1 ? m_session->getCropStartInUs()
                                                         : m_session->getCropStartInUs() + crop_start_time_in_us;
        const qint64 stop = crop_stop_time_in_us == -1 ? m_session->getCropEndInUs() : start + crop_stop_time_in_us;
        if (start < stop && stop <= recorded) {
            m_session->cropSession(crop_start_time_in_us, crop_stop_time_in_us);
            return;
        }
    }
    m_session->logMessage(QStringLiteral("ERROR: Crop End & Start timestamps are out of bounds."));
}

QString KySessionQMLProxy::cloneSession(const QString& _additional_comment)
{
    if (m_session->isRecording()) {
        m_session->logMessage(QStringLiteral("ERROR: This session is under recording, cannot clone it."));
        return QString();
    }
    KyReference<KySession> clone = KySession::cloneSesssionFrom(m_project, m_session);
    if (!clone)
        return QString();
    const QString comment = clone->getCommentText() + QStringLiteral("\n---\n") + _additional_comment
        + QStringLiteral("\n");
    // The session marks its metadata changed and emits commentTextChanged
    // when the text differs.
    clone->setCommentText(comment);
    m_project->addNewSession(clone);
    const QString text = clone->getDisplayNameText();
    qCDebug(lcScript) << "Cloned session:" << text;
    return text;
}

void KySessionQMLProxy::resetCrop()
{
    if (m_session->isRecording()) {
        m_session->logMessage(QStringLiteral("ERROR: This session is under recording, cannot reset crop for it."));
        return;
    }
    m_session->resetCrop();
}
