// Message companions of the traffic generator: encoding and sending through
// the signal-database component. GUI thread (the send timers are GUI timers).
#include "kydbcframetreeitembuddy.h"

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbctreeitems.h"
#include "kysaedbccomponent.h"
#include "kytrafficgencodec.h"

#include <QtWidgets/QPushButton>

using namespace KyTrafficGenCodec;

namespace {

QList<int> toIntList(const QByteArray& bytes)
{
    QList<int> list;
    list.reserve(bytes.size());
    for (char c : bytes)
        list << int(quint8(c));
    return list;
}

Placement placementOf(KyDBCSignal* signal)
{
    Placement p;
    p.startBit = int(signal->getStartBit());
    p.length = int(signal->getNumberOfBits());
    p.littleEndian = signal->isByteOrderLittleEndian();
    return p;
}

// The raw value of a signal item, or false for a factor of 0 (not encoded).
bool rawOf(KyDBCSignalTreeItem* item, quint64& raw)
{
    KyDBCSignal* s = item->signal();
    if (s->getFactor() == 0)
        return false;
    raw = rawFromValue(item->value(), s->getOffset(), s->getFactor(), int(s->getNumberOfBits()));
    return true;
}

} // namespace

const QString KyDBCSignalTreeItemBuddy::getObjectText()
{
    return m_item && m_item->signal() ? m_item->signal()->getObjectText() : QString();
}

// --- common -----------------------------------------------------------------

const QString KyDBCFrameTreeItemBuddy::getObjectText()
{
    return message() ? message()->getObjectText() : QString();
}

KyDBCMessage* KyDBCFrameTreeItemBuddy::message() const
{
    return m_item ? m_item->message() : nullptr;
}

void KyDBCFrameTreeItemBuddy::onStartStopButtonClicked()
{
    if (m_item->interval() == -1)
        return;
    if (isStarted()) {
        stop();
        if (m_item->startButton())
            m_item->startButton()->setText(QStringLiteral("Start"));
    } else {
        start(m_item->interval());
        if (m_item->startButton())
            m_item->startButton()->setText(QStringLiteral("Stop"));
    }
}

void KyDBCFrameTreeItemBuddy::onSendButtonClicked()
{
    send();
}

// --- CAN --------------------------------------------------------------------

KyCANDBCFrameTreeItemBuddy::KyCANDBCFrameTreeItemBuddy(KyDBCFrameTreeItem* item)
    : KyDBCFrameTreeItemBuddy(item), m_sendTimer(new QTimer(this))
{
    m_sendTimer->setTimerType(Qt::PreciseTimer);
    m_sendTimer->setSingleShot(false);
    connect(m_sendTimer, &QTimer::timeout, this, &KyCANDBCFrameTreeItemBuddy::onSendTimerTimeout);
}

void KyCANDBCFrameTreeItemBuddy::start(int intervalInMs)
{
    m_sendTimer->start(intervalInMs);
    emit sendingStartedChanged(message(), true);
}

bool KyCANDBCFrameTreeItemBuddy::isStarted()
{
    return m_sendTimer->isActive();
}

void KyCANDBCFrameTreeItemBuddy::stop()
{
    m_sendTimer->stop();
    emit sendingStartedChanged(message(), false);
}

QByteArray KyCANDBCFrameTreeItemBuddy::encode() const
{
    KyDBCMessage* m = message();
    if (!m)
        return QByteArray();
    // The message's own size (CAN FD messages are longer than 8 bytes); every
    // signal placed by its own byte order.
    QByteArray payload(int(qMin<uint>(m->getSize(), 64)), '\0');
    for (KyDBCSignalTreeItem* item : m_item->signalItems()) {
        quint64 raw = 0;
        if (rawOf(item, raw))
            place(payload, placementOf(item->signal()), raw);
    }
    return payload;
}

void KyCANDBCFrameTreeItemBuddy::send()
{
    KyDBCMessage* m = message();
    KySAEDBCComponent* component = m_item->component();
    if (!m || !component || m_item->isItemDisabled())
        return;
    const QByteArray payload = encode();
    quint32 mask = 0xFFFFFFFFu, shift = 0;
    if (KyCANDBC* dbc = component->getCANDBC()) {
        mask = dbc->getIDMask();
        shift = dbc->getIDShift();
    }
    component->send(wireId(m->getMessageId(), mask, shift), toIntList(payload), 100);
}

void KyCANDBCFrameTreeItemBuddy::onSendTimerTimeout()
{
    send();
}

// --- J1939 ------------------------------------------------------------------

KyJ1939DBCFrameTreeItemBuddy::KyJ1939DBCFrameTreeItemBuddy(KyDBCFrameTreeItem* item)
    : KyCANDBCFrameTreeItemBuddy(item)
{
    if (KyDBCMessage* m = message()) {
        for (int i = 0; i < m->getSignalCount(); ++i) {
            const KyReference<KyDBCSignal> s = m->getSignal(i);
            m_length = qMax(m_length, int(s->getStartBit() / 8 + (s->getNumberOfBits() + 7) / 8));
        }
    }
}

QByteArray KyJ1939DBCFrameTreeItemBuddy::encodeJ1939() const
{
    QByteArray payload(m_length, '\0');
    for (KyDBCSignalTreeItem* item : m_item->signalItems()) {
        KyDBCSignal* s = item->signal();
        quint64 raw = 0;
        if (!s->isByteOrderLittleEndian()
            || int(s->getStartBit() / 8 + (s->getNumberOfBits() + 7) / 8) > m_length || !rawOf(item, raw))
            continue;
        place(payload, placementOf(s), raw);
    }
    return payload;
}

void KyJ1939DBCFrameTreeItemBuddy::send()
{
    KyDBCMessage* m = message();
    KySAEDBCComponent* component = m_item->component();
    if (!m || !component || m_item->isItemDisabled())
        return;
    component->send(m->getMessageId(), toIntList(encodeJ1939()), 100);
}

// --- FlexRay ----------------------------------------------------------------

KyFlexRayDBCFrameTreeItemBuddy::KyFlexRayDBCFrameTreeItemBuddy(KyDBCFrameTreeItem* item)
    : KyDBCFrameTreeItemBuddy(item)
{
    if (KyDBCMessage* m = message()) {
        // The property counts 16-bit words.
        m_payloadLength = 2 * m->getPropertyValue(QStringLiteral("flexrayPayloadLengthStatic")).toInt();
        m_baseCycle = m->getPropertyValue(QStringLiteral("flexrayBaseCycle")).toInt();
        if (m_baseCycle < 0 || m_baseCycle > 63)
            m_baseCycle = 0;
        m_cycleRepetition = m->getPropertyValue(QStringLiteral("flexrayCycleRepetition")).toInt();
        if (m_cycleRepetition < 1 || m_cycleRepetition > 32)
            m_cycleRepetition = 1;
    }
}

void KyFlexRayDBCFrameTreeItemBuddy::start(int)
{
    if (m_started)
        return;
    m_started = true;
    emit sendingStartedChanged(message(), true);
    send();
}

bool KyFlexRayDBCFrameTreeItemBuddy::isStarted()
{
    return m_started;
}

void KyFlexRayDBCFrameTreeItemBuddy::stop()
{
    releaseSchedules();
    m_started = false;
    emit sendingStartedChanged(message(), false);
}

void KyFlexRayDBCFrameTreeItemBuddy::releaseSchedules()
{
    KySAEDBCComponent* component = m_item ? m_item->component() : nullptr;
    const QSet<QVector<int>> scheduled = m_scheduled;
    m_scheduled.clear();
    if (!component)
        return;
    for (const QVector<int>& slot : scheduled)
        component->stopTx(slot.at(0), slot.at(1), slot.at(2));
}

QByteArray KyFlexRayDBCFrameTreeItemBuddy::encode() const
{
    if (m_payloadLength < 1 || m_payloadLength > 254 || !message())
        return QByteArray();
    QByteArray payload(m_payloadLength, '\0');
    for (KyDBCSignalTreeItem* item : m_item->signalItems()) {
        KyDBCSignal* s = item->signal();
        quint64 raw = 0;
        int first = 0, last = 0;
        const Placement p = placementOf(s);
        byteSpan(p, first, last);
        // Signals that do not fit the static payload are left out whole.
        if (first < 0 || last >= m_payloadLength || !rawOf(item, raw))
            continue;
        place(payload, p, raw);
    }
    return payload;
}

void KyFlexRayDBCFrameTreeItemBuddy::send()
{
    KyDBCMessage* m = message();
    KySAEDBCComponent* component = m_item->component();
    if (!m || !component || m_item->isItemDisabled())
        return;
    const QByteArray payload = encode();
    if (payload.isEmpty())
        return;
    const int slotId = m->getId();
    m_scheduled.insert(QVector<int>{m_baseCycle, m_cycleRepetition, slotId});
    component->scheduleTx(m_baseCycle, m_cycleRepetition, slotId, toIntList(payload), 100);
}
