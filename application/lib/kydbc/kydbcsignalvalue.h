#ifndef KYDBCSIGNALVALUE_H
#define KYDBCSIGNALVALUE_H

#include "kydbc_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyDBCSignal;
class KyDBCMessage;

// One decoded value of one signal, kept by a decoder from frame to frame.
// Entry i of a message's value list belongs to signal i of the message; a
// value list belongs to its caller and is used by one thread at a time.
//
// The update operations are private: only the signal and the message (and
// message kinds through KyDBCMessage's helpers) write a value.
class KYDBC_EXPORT KyDBCSignalValue : public KyObject
{
    Q_OBJECT
public:
    KyDBCSignalValue();

    // "DBC Value %1" with the value.
    const QString getObjectText() override;

    // Value-table text, or the scaled value printed with the decimal count.
    // A number is printed here, on the first read after the update that
    // gave it, not by the update: most decoded values are never shown.
    QString getFormatedValueNoUnit() const
    {
        if (m_numberPending)
            printNumber();
        return m_text;
    }
    // The same, followed by " " and the unit when the signal's unit is
    // specified and no value-table text was used.
    QString getFormatedValue() const;
    // What getFormatedValue appends to getFormatedValueNoUnit (possibly empty).
    const QString& getUnitSuffix() const { return m_unitSuffix; }
    quint64 getLastRawValue() const { return m_lastRawValue; }
    // Scaled (and rounded) value of the last update.
    double getValue() const { return m_value; }
    double getBacktraceValue() const { return m_backtraceValue; }
    // Microseconds; -1 when not updated since the last reset (and after an
    // update at -1 us: frames before time zero have negative times, so the
    // decoders keep "updated" apart, m_updated).
    qint64 getLastUpdateTimeInUs() const { return m_lastUpdateTime; }
    int getLastFlags() const { return m_lastFlags; }
    void setLastFlags(int flags) { m_lastFlags = flags; }
    // On: every update notifies. Off: only changes notify and the finish
    // operations deliver the last value.
    bool getContinuousUpdate() const { return m_continuousUpdate; }
    void setContinuousUpdate(bool on) { m_continuousUpdate = on; }
    // 0 after an update that changed the raw value; an unchanged update
    // turns 0 into 1. Presenters also keep their own counts here.
    quint8 getTrackChangeCount() const { return m_trackChangeCount; }
    void setTrackChangeCount(quint8 count) { m_trackChangeCount = count; }
    // Adds one only from 1 to 254: 0 and 255 stay.
    void incTrackChangeCount()
    {
        if (m_trackChangeCount >= 1 && m_trackChangeCount <= 254)
            ++m_trackChangeCount;
    }
    quint8 getBacktraceValueHasChanged() const { return m_backtraceValueHasChanged; }
    void setBacktraceValueHasChanged(quint8 changed) { m_backtraceValueHasChanged = changed; }

    // Back to "never updated": times, raw values, values, both bytes and the
    // texts; keeps the continuous-update switch and the last flags.
    void reset();

protected:
    ~KyDBCSignalValue() override;

private:
    friend class KyDBCSignal;
    friend class KyDBCMessage;

    // Inline (in kydbcsignal.h, which the callers include) so that a
    // message's decode loop runs without a call per signal.
    inline bool update(KyDBCSignal* signal, qint64 time, quint64 raw);
    bool update(KyDBCSignal* signal, qint64 time, quint64 raw, const QString& text);
    bool updateBacktrace(KyDBCSignal* signal, qint64 time, quint64 raw);
    bool updateBacktrace(KyDBCSignal* signal, qint64 time, quint64 raw, const QString& text);

    // Steps shared by both update forms; false when the update stops here:
    // continuous update off, the same raw value and a text already there.
    bool beginUpdate(qint64 time, quint64 raw)
    {
        m_lastUpdateTime = time;
        m_updated = true;
        const bool same = raw == m_lastRawValue;
        if (!same)
            m_trackChangeCount = 0;
        else if (m_trackChangeCount == 0)
            m_trackChangeCount = 1;
        return m_continuousUpdate || !same || !hasText();
    }
    // A text is there or waits to be printed (false before the first update
    // and after reset).
    bool hasText() const { return m_numberPending || !m_text.isEmpty(); }
    // Takes a text given with an update; drops a pending number.
    void setText(const QString& text)
    {
        m_text = text;
        m_numberPending = false;
    }
    // Value, texts and last raw value of a numeric update (inline in
    // kydbcsignal.h).
    Q_ALWAYS_INLINE void completeUpdate(KyDBCSignal* signal, quint64 raw);
    // Value-table text of raw, or false (no table, translation off, none).
    bool lookupValueText(KyDBCSignal* signal, quint64 raw);
    // Prints m_value (m_steps, m_decimals) into m_text and clears
    // m_numberPending; steps as given by KyDBCSignal::roundToDecimals.
    void printNumber() const;
    // Value and texts of a numeric update (inline in kydbcsignal.h).
    Q_ALWAYS_INLINE void setNumeric(KyDBCSignal* signal, quint64 raw);

    // Formatted value without unit; while m_numberPending, the number of
    // the last update is still to be printed into it (on the reading thread,
    // which is the value list's one thread).
    mutable QString m_text;
    QString m_unitSuffix; // " <unit>" appended by getFormatedValue, or empty
    quint64 m_lastRawValue = 0;
    double m_value = 0.0;
    qint64 m_steps = 0;   // of m_value, for printing
    int m_decimals = 0;   // the signal's decimal count at the update
    mutable bool m_numberPending = false;
    quint64 m_backtraceRawValue = 0;
    double m_backtraceValue = 0.0;
    qint64 m_lastUpdateTime = -1;
    int m_lastFlags = 0;
    bool m_updated = false; // since the last reset, whatever the time
    bool m_continuousUpdate = true;
    quint8 m_trackChangeCount = 0;
    quint8 m_backtraceValueHasChanged = 0;
};

// One value per signal of a message, in the message's signal order.
typedef QList<KyReference<KyDBCSignalValue>> KyDBCSignalValueList;

#endif // KYDBCSIGNALVALUE_H
