#ifndef KYFLEXRAYEVENT_H
#define KYFLEXRAYEVENT_H

#include "kyobject.h"

#include <QtCore/QVector>
#include <QtCore/QtGlobal>

class KyTDMAPort;

// One FlexRay frame as the emulated cluster carries it: copied by value.
struct KyFlexRayFrameRecord
{
    static constexpr int PayloadSize = 254;

    qint32 flags = 0;    // FlexRay record flags (0x4 null frame, 0x8008 cycle start, ...)
    quint16 length = 0;  // payload bytes in use
    quint8 payload[PayloadSize] = {};

    // flags 0x4, length 0, zero payload.
    static KyFlexRayFrameRecord nullFrame();
};

// One transmission on the emulated cluster (or a cycle-start record): one or
// more frame records, of which the one at frameIndex is delivered.
//
// Counted; once dispatched the same object sits in every receiving channel's
// queue and is only read. The frame list is implicitly shared, so a clone
// costs no payload copy until one side changes its list. Fields are set on
// the sender's or the cycle thread before the event is shared.
class KyFlexRayEvent : public KyObject
{
    Q_OBJECT
public:
    enum Mode { Cyclic = 0, SendOnce = 1, Off = 2 };

    explicit KyFlexRayEvent(KyTDMAPort* sender = nullptr);

    const QString getObjectText() override;

    // Same sender, time, mode, slot id, cycle and frames; frame index 0.
    KyFlexRayEvent* clone() const;

    KyTDMAPort* sender() const { return m_sender; }
    qint64 time() const { return m_time; }       // us on the emulator's cycle clock
    void setTime(qint64 timeInUs) { m_time = timeInUs; }
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    quint16 slotId() const { return m_slotId; }  // 1-based; 0 for a cycle start
    void setSlotId(quint16 slotId) { m_slotId = slotId; }
    quint8 cycle() const { return m_cycle; }     // 0 to 63
    void setCycle(quint8 cycle) { m_cycle = cycle; }
    int frameIndex() const { return m_frameIndex; }
    void setFrameIndex(int index) { m_frameIndex = index; }

    const QVector<KyFlexRayFrameRecord>& frames() const { return m_frames; }
    QVector<KyFlexRayFrameRecord>& frames() { return m_frames; }
    void setFrames(const QVector<KyFlexRayFrameRecord>& frames) { m_frames = frames; }

protected:
    ~KyFlexRayEvent() override;

private:
    KyTDMAPort* m_sender;
    qint64 m_time = 0;
    int m_mode = Off;
    quint16 m_slotId = 0;
    quint8 m_cycle = 0;
    int m_frameIndex = 0;
    QVector<KyFlexRayFrameRecord> m_frames;
};

#endif // KYFLEXRAYEVENT_H
