// Events of the emulated FlexRay cluster: built on a sender's thread or on
// the cycle thread, then only read.
#include "kyflexrayevent.h"

#include "kyvirtualflexraylog.h"

Q_LOGGING_CATEGORY(kyVirtualFlexRay, "pelkora.flexray.virtual", QtWarningMsg)

KyFlexRayFrameRecord KyFlexRayFrameRecord::nullFrame()
{
    KyFlexRayFrameRecord r;
    r.flags = 0x4;
    return r;
}

KyFlexRayEvent::KyFlexRayEvent(KyTDMAPort* sender)
    : m_sender(sender)
{
}

KyFlexRayEvent::~KyFlexRayEvent() = default;

const QString KyFlexRayEvent::getObjectText()
{
    return QStringLiteral("FlexRay event");
}

KyFlexRayEvent* KyFlexRayEvent::clone() const
{
    auto* copy = new KyFlexRayEvent(m_sender);
    copy->m_time = m_time;
    copy->m_mode = m_mode;
    copy->m_slotId = m_slotId;
    copy->m_cycle = m_cycle;
    copy->m_frames = m_frames;
    return copy;
}
