#ifndef KYDBCSIGNAL_H
#define KYDBCSIGNAL_H

#include "kydbc_global.h"
#include "kydbcobject.h"
#include "kydbcsignalvalue.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

class KyCANDBC;
class KyDBCMessage;

// One signal of a message: where its bits lie (start bit, length, byte
// order), how the raw bits become a physical value (sign, IEEE single or
// double, factor, offset, decimals) and its value table.
//
// Start bits follow the DBC numbering: bit x is bit x mod 8 of payload byte
// x div 8; a little-endian signal starts at its least significant bit, a
// big-endian one at its most significant bit.
//
// Decoding threads only read the definition; the raw-value field is atomic
// because every decoder of the database writes it. The Qt signals reach
// listeners of other threads queued; the decoders emit valueChanged only
// while it has a receiver.
class KYDBC_EXPORT KyDBCSignal : public KyDBCObject
{
    Q_OBJECT
    Q_PROPERTY(KyDBCMessage* message READ getDBCMessage CONSTANT)
    Q_PROPERTY(QString combinedName READ getCombinedName CONSTANT)
    Q_PROPERTY(uint startBit READ getStartBit NOTIFY propertyChanged)
    Q_PROPERTY(uint length READ getNumberOfBits NOTIFY propertyChanged)
    Q_PROPERTY(bool isLittleEndian READ isByteOrderLittleEndian NOTIFY propertyChanged)
    Q_PROPERTY(bool isSigned READ isValueSigned NOTIFY propertyChanged)
    Q_PROPERTY(double factor READ getFactor NOTIFY propertyChanged)
    Q_PROPERTY(double offset READ getOffset NOTIFY propertyChanged)
    Q_PROPERTY(int decimalCount READ getDecimalCount NOTIFY propertyChanged)
    Q_PROPERTY(double minimum READ getMinimum NOTIFY propertyChanged)
    Q_PROPERTY(double maximum READ getMaximum NOTIFY propertyChanged)
    Q_PROPERTY(QString unit READ getUnit NOTIFY propertyChanged)
    Q_PROPERTY(bool hasUnit READ hasUnit NOTIFY propertyChanged)
    Q_PROPERTY(double value READ getScaledValue)
    Q_PROPERTY(qulonglong rawValue READ getRawValue)
    Q_PROPERTY(QString valueDescription READ getValueDescription)
    Q_PROPERTY(bool hasValueDescriptions READ hasValueDescriptions NOTIFY propertyChanged)
    Q_PROPERTY(QVariantMap valueDescriptions READ getValueDescriptionsVariant NOTIFY propertyChanged)
public:
    KyDBCSignal(uint objectId, KyDBCMessage* message, const QString& name);

    // A new floating signal with the same definition (not comment,
    // attributes, raw value). The first clone of a signal forwards its
    // valueChanged (auto connection), newBacktraceEvent and signalReset
    // (direct) to this signal.
    KyDBCSignal* clone() override;

    // The owning message; null once it was destroyed.
    KyDBCMessage* getDBCMessage() const;
    // The message's name, "<unknown>" without a message.
    QString getFrameName() const;
    // Frame name, ".", signal name.
    QString getCombinedName() const;
    // "[sender,receiver]" (each part only when present, brackets only when
    // the message has a sender or receiver) followed by the combined name.
    QString getKeyName() const;

    // --- Layout -----------------------------------------------------------
    uint getStartBit() const { return m_startBit; }
    void setStartBit(uint startBit);
    uint getNumberOfBits() const { return m_numberOfBits; }
    // Also sets the value mask to the low n mod 64 bits (all bits for 0, 64).
    void setNumberOfBits(uint numberOfBits);
    bool isByteOrderLittleEndian() const { return m_littleEndian; }
    // Sets the byte-order flag only (the start bit is not converted).
    void toggleByteOrder(bool littleEndian)
    {
        m_littleEndian = littleEndian;
        updateFirstWordShift();
    }
    // The right shift that takes the signal's bits out of the first 8
    // payload bytes read as one number (little-endian for an Intel signal,
    // big-endian for a Motorola one); -1 when the signal does not lie
    // within them. Kept with the layout for the CAN translator's decoding.
    int getFirstWordShift() const { return m_firstWordShift; }
    quint64 getValueMask() const { return m_valueMask; }
    void setValueMask(quint64 mask) { m_valueMask = mask; }

    // --- Scaling ----------------------------------------------------------
    bool isValueSigned() const { return m_signed; }
    void setValueSigned(bool isSigned) { m_signed = isSigned; }
    // Raw bits are an IEEE 754 single (low 32 bits) or double.
    bool isSinglePrecision() const { return m_singlePrecision; }
    void setSinglePrecision(bool on)
    {
        m_singlePrecision = on;
        updateWholeScaling();
    }
    bool isDoublePrecision() const { return m_doublePrecision; }
    void setDoublePrecision(bool on)
    {
        m_doublePrecision = on;
        updateWholeScaling();
    }
    double getFactor() const { return m_factor; }
    void setFactor(double factor)
    {
        m_factor = factor;
        updateWholeScaling();
    }
    double getOffset() const { return m_offset; }
    void setOffset(double offset)
    {
        m_offset = offset;
        updateWholeScaling();
    }
    // Decimals to which scaled values are rounded and printed; -1: no
    // rounding, six printed decimals.
    int getDecimalCount() const { return m_decimalCount; }
    void setDecimalCount(int count);
    double getMinimum() const { return m_minimum; }
    void setMinimum(double minimum) { m_minimum = minimum; }
    double getMaximum() const { return m_maximum; }
    void setMaximum(double maximum) { m_maximum = maximum; }
    QString getUnit() const { return m_unit; }
    void setUnit(const QString& unit);
    bool isUnitNotSpecified() const { return m_unitNotSpecified; }
    void setUnitNotSpecified(bool notSpecified);
    bool hasUnit() const { return !m_unitNotSpecified; }

    // --- Multiplexing -----------------------------------------------------
    // This signal is its message's multiplexor (set by the readers).
    bool isMultiplexor() const { return m_multiplexor; }
    void setMultiplexor(bool on) { m_multiplexor = on; }
    // The multiplexor value that selects this signal; -1: always decoded.
    int getMultiplexerValue() const { return m_multiplexerValue; }
    void setMultiplexerValue(int value) { m_multiplexerValue = value; }

    QStringList getReceiverList() const { return m_receivers; }
    void setReceiverList(const QStringList& receivers) { m_receivers = receivers; }

    // --- Value table ------------------------------------------------------
    QHash<int, QString> getValueMap() const { return m_valueDescriptions; }
    void setValueMap(const QHash<int, QString>& map) { m_valueDescriptions = map; }
    void addValueDescription(int raw, const QString& text) { m_valueDescriptions.insert(raw, text); }
    bool hasValueDescriptions() const { return !m_valueDescriptions.isEmpty(); }
    // Description of raw (its low 32 bits as an int); empty when none.
    QString getValueDescription(quint64 raw) const { return m_valueDescriptions.value(int(quint32(raw))); }
    // Description of the current raw value.
    QString getValueDescription() const { return getValueDescription(getRawValue()); }
    // Text to raw value; of two raw values with one text the later in hash
    // order wins.
    QMap<QString, QVariant> getValueDescriptions() const;

    // --- Values -----------------------------------------------------------
    // Raw value of the latest notifying decode of any decoder.
    quint64 getRawValue() const { return m_rawValue.load(std::memory_order_relaxed); }
    void setRawValue(quint64 raw) { m_rawValue.store(raw, std::memory_order_relaxed); }
    double getScaledValue() const { return calculateScaledValue(getRawValue()); }
    // Physical value of raw: sign extension or IEEE reading, factor and
    // offset, then rounding to the nearest step of the decimal count.
    double calculateScaledValue(quint64 raw) const
    {
        qint64 steps;
        return roundToDecimals(calculatePhysicalValue(raw), steps);
    }
    // The same before rounding (x * factor + offset).
    inline double calculatePhysicalValue(quint64 raw) const;
    // The rounding of calculateScaledValue applied to a physical value.
    double roundToDecimals(double value) const
    {
        qint64 steps;
        return roundToDecimals(value, steps);
    }
    // steps of a rounded value: the value in whole steps of the decimal
    // count; NotRounded when the value was left as it was (decimal count -1,
    // magnitude of 9e15 steps or more, not finite).
    static constexpr qint64 NotRounded = std::numeric_limits<qint64>::min();
    inline double roundToDecimals(double value, qint64& steps) const;


    // --- Decoding (one value of a caller's list) --------------------------
    // Stores raw as the signal's raw value, updates the value and emits
    // valueChanged when the update reports a change (or continuous update)
    // and valueChanged has a receiver. Inline up to the change: an unchanged
    // value (continuous update off) costs no call.
    void update(quint64 sourceId, KyDBCSignalValue* value, qint64 time, quint64 raw, int flags)
    {
        setRawValue(raw);
        if (value->beginUpdate(time, raw))
            changeValue(sourceId, value, time, raw, flags);
    }
    void update(quint64 sourceId, KyDBCSignalValue* value, qint64 time, quint64 raw,
                const QString& text, int flags);
    // Backtrace update; records flags and emits newBacktraceEvent on a change.
    void updateBacktrace(quint64 sourceId, KyDBCSignalValue* value, int depthIndex, qint64 time,
                         quint64 raw, int flags);
    void updateBacktrace(quint64 sourceId, KyDBCSignalValue* value, int depthIndex, qint64 time,
                         quint64 raw, const QString& text, int flags);
    // Delivers the last value of a pass with continuous update off.
    void finishUpdate(quint64 sourceId, KyDBCSignalValue* value);
    void finishBacktrace(quint64 sourceId, KyDBCSignalValue* value, int depthIndex);
    // Emits signalReset.
    void reset();
    // newBacktraceEvent and signalReset reach their receivers directly, on
    // the thread that decodes or resets. A receiver calls this before it is
    // destroyed (first thing in its destructor): it returns once no such
    // emission is inside one of its slots, and none reaches it after. Any
    // thread.
    void disconnectDirectReceiver(QObject* receiver);

    // The database of the owning message, or null.
    KyCANDBC* getCANDBC() const;

signals:
    void valueChanged(qulonglong source_id, qlonglong appl_time_stamp, double value, int flags);
    void newBacktraceEvent(qulonglong source_id, int depth_index, qlonglong appl_time_stamp,
                           double value, int flags);
    void propertyChanged();
    void signalReset();

protected:
    ~KyDBCSignal() override;
    KyCANDBC* attributeDatabase() const override;
    KyDBCProperty::Type attributeType() const override { return KyDBCProperty::Signal; }
    // Keep m_valueListeners: a connection to valueChanged makes it Present,
    // a disconnection Unknown (Qt tells no count, and a disconnection of
    // every signal names none). Run by the thread that connects or
    // disconnects, the latter possibly under Qt's connection lock.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    friend class KyDBCSignalValue;
    friend class KyDBCMessage;
    // Emits newBacktraceEvent under m_directReceiversMutex.
    void emitBacktraceEvent(quint64 sourceId, int depthIndex, qint64 time, double value, int flags);
    // Points the signal at another message (clones of a message).
    void setDBCMessage(KyDBCMessage* message);
    // The rest of update once the value is to change: its value and texts,
    // then valueChanged when it has a receiver.
    void changeValue(quint64 sourceId, KyDBCSignalValue* value, qint64 time, quint64 raw, int flags);
    // m_firstWordShift of the start bit, length and byte order.
    void updateFirstWordShift();
    // m_wholeScaling of the scaling fields.
    void updateWholeScaling();
    QVariantMap getValueDescriptionsVariant() const;
    void updateUnitSuffix();
    // Whether valueChanged has a receiver (a connection or a QML handler).
    // The decoders skip the emission when it has none: emitting to nobody
    // costs more than the decode itself. Any thread.
    bool hasValueListener() const
    {
        const int state = m_valueListeners.load(std::memory_order_relaxed);
        return state == ListenersUnknown ? recheckValueListeners() : state == ListenersPresent;
    }
    // Asks Qt (under its connection lock) and records the answer unless a
    // connection came meanwhile; returns the answer.
    bool recheckValueListeners() const;

    enum ValueListeners { ListenersNone, ListenersPresent, ListenersUnknown };
    // propertyChanged unless the signals are blocked.
    void notifyPropertyChanged();

    // Not counted. A guarded pointer rather than a connection to the
    // message's destroyed(): loading builds thousands of signals, and a
    // connection each doubled the cost of making and releasing them.
    QPointer<KyDBCMessage> m_message;
    uint m_startBit = 0;
    uint m_numberOfBits = 0;
    int m_firstWordShift = 56; // of the layout above: a Motorola bit 0
    bool m_littleEndian = false;
    bool m_signed = false;
    bool m_unitNotSpecified = false;
    bool m_multiplexor = false;
    bool m_singlePrecision = false;
    bool m_doublePrecision = false;
    int m_decimalCount = 0;
    int m_multiplexerValue = -1;
    // Integer raw values, a whole factor and offset, no decimals: a scaled
    // value below 9e15 is a whole number, its own rounding (setNumeric).
    bool m_wholeScaling = true;
    double m_factor = 0.0;
    double m_offset = 0.0;
    double m_minimum = 0.0;
    double m_maximum = 0.0;
    double m_decimalScale = 1.0; // 10 ^ decimal count
    quint64 m_valueMask = ~quint64(0);
    QString m_unit;
    QString m_unitSuffix; // " " + unit unless the unit is flagged unspecified
    QStringList m_receivers;
    QHash<int, QString> m_valueDescriptions;
    std::atomic<int> m_cloneCount {0};
    // Held while newBacktraceEvent or signalReset is emitted (recursive: a
    // slot may reset again on the same thread) and while a direct receiver
    // disconnects.
    QRecursiveMutex m_directReceiversMutex;
    std::atomic<quint64> m_rawValue {0};
    // ValueListeners; Unknown until first asked, so that no way of
    // connecting before that can be missed.
    mutable std::atomic<int> m_valueListeners {ListenersUnknown};
};

inline double KyDBCSignal::calculatePhysicalValue(quint64 raw) const
{
    double x;
    if (m_singlePrecision) {
        const quint32 bits = quint32(raw);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        x = double(f);
    } else if (m_doublePrecision) {
        std::memcpy(&x, &raw, sizeof x);
    } else if (m_signed) {
        // Sign extension through the value mask, without a branch on the
        // sign (which changes from frame to frame). A raw value whose sign
        // bit is clear reads unsigned, also one with bits set beyond the
        // mask (never a decoded one).
        const quint64 negative = (raw >> ((m_numberOfBits + 63) % 64)) & 1u;
        const quint64 extended = raw | ((quint64(0) - negative) & ~m_valueMask);
        x = (negative | ((raw >> 63) ^ 1u)) ? double(qint64(extended)) : double(raw);
    } else {
        x = double(raw);
    }
    return x * m_factor + m_offset;
}

inline double KyDBCSignal::roundToDecimals(double value, qint64& steps) const
{
    steps = NotRounded;
    if (m_decimalCount < 0)
        return value;
    const double scaled = value * m_decimalScale;
    const double magnitude = std::fabs(scaled);
    if (!(magnitude < 9.0e15))
        return value;
    // To the nearest step, halves away from zero. The nudge of a few units
    // in the last place absorbs binary error of factor and offset, so that
    // 1.005 (stored as 1.00499999...) rounds like the decimal it stands for
    // and 29 * 0.01 (28.999999999999996 steps) gives 0.29. It stays far
    // below half a step, where a unit in the last place is a large part of
    // a step; the whole steps and the fraction are taken apart exactly, so
    // an integer value stays what it is (every integer below 2^53 is exact
    // in a double).
    const double whole = double(qint64(magnitude));
    const double fraction = magnitude - whole;
    // A plain minimum (both finite here): std::fmin is a library call.
    const double nudgeOfMagnitude = magnitude * (8 * DBL_EPSILON);
    const double nudge = nudgeOfMagnitude < 1.0 / 64 ? nudgeOfMagnitude : 1.0 / 64;
    const qint64 n = qint64(whole) + (fraction + nudge >= 0.5 ? 1 : 0);
    steps = scaled < 0 ? -n : n;
    return double(steps) / m_decimalScale + 0.0; // + 0.0: no negative zero
}

Q_ALWAYS_INLINE void KyDBCSignalValue::setNumeric(KyDBCSignal* signal, quint64 raw)
{
    qint64 steps;
    const double physical = signal->calculatePhysicalValue(raw);
    if (signal->m_wholeScaling && std::fabs(physical) < 9.0e15) {
        // What roundToDecimals gives a whole number at no decimals.
        steps = qint64(physical);
        m_value = physical + 0.0;
    } else {
        m_value = signal->roundToDecimals(physical, steps);
    }
    if (!signal->m_valueDescriptions.isEmpty() && lookupValueText(signal, raw))
        return;
    // What printNumber needs, taken now: the signal may change before the
    // text is read.
    const QString& suffix = signal->m_unitSuffix;
    if (m_unitSuffix.constData() != suffix.constData())
        m_unitSuffix = suffix;
    m_steps = steps;
    m_decimals = signal->m_decimalCount;
    m_numberPending = true;
}

Q_ALWAYS_INLINE void KyDBCSignalValue::completeUpdate(KyDBCSignal* signal, quint64 raw)
{
    setNumeric(signal, raw);
    m_lastRawValue = raw;
}

inline bool KyDBCSignalValue::update(KyDBCSignal* signal, qint64 time, quint64 raw)
{
    if (!beginUpdate(time, raw))
        return false;
    completeUpdate(signal, raw);
    return true;
}

#endif // KYDBCSIGNAL_H
