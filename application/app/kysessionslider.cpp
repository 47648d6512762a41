#include "kysessionslider.h"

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
