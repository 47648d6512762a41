/*
 * A horizontal slider that counts in milliseconds, while callers and the session give
 * microseconds; its maximum comes from the project's current session.
 */
#include "kysessionslider.h"

#include "kyproject.h"
#include "kysession.h"

KySessionSlider::KySessionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

KySessionSlider::~KySessionSlider() = default;

void KySessionSlider::setProject(KyProject* project)
{
    m_project = project;
}

void KySessionSlider::newTimeEntered(qint64 time_in_us)
{
    Q_UNUSED(time_in_us)
}

void KySessionSlider::jumpToNextBookmark() {}

void KySessionSlider::jumpToPreviousBookmark() {}

void KySessionSlider::createBookAtCurrentPosition() {}

void KySessionSlider::setPlayTimeInUs(qint64 range_time_in_us)
{
    // Keeps valueChanged quiet, so that following the play time does not look like a move of the
    // slider.
    const QSignalBlocker quiet(this);
    setValue(int(range_time_in_us / 1000));
}

void KySessionSlider::updateRanges()
{
    if (!m_project)
        return;
    const KyProject::State state = m_project->getCurrentState();
    KySession* session = m_project->getCurrentSession();
    // In other states, or without a session, the previous range stays.
    if ((state != KyProject::Idle && state != KyProject::Pause) || !session)
        return;
    m_startOffsetInUs = session->getStartTimeOffsetInUs();
    setMaximum(int(session->getEndTimeInUs() / 1000));
}
