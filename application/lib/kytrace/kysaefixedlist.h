#ifndef KYSAEFIXEDLIST_H
#define KYSAEFIXEDLIST_H

#include "kytrace_global.h"
#include "kybtree.h"
#include "kydbcsignalvalue.h"
#include "kyobject.h"
#include "kyreference.h"
#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <functional>

class KyCANDBC;
class KyDBCComponent;
class KyDBCMessage;
class KyDBCSignal;
class KySource;

// The rows of a fixed trace: one row per frame identity of one source with
// its latest frame, its decoded signal values, the age of every 4-bit nibble
// of its payload and the intervals over its last 14 time stamps.
//
// Rows are always kept in identity order (`rows`); for the time and interval
// orders a second tree is refilled lazily before a display walk. The row cap
// is 200: the identity that sorts last is dropped.
//
// A row's place in the identity tree depends only on fields fixed when the
// row is inserted (message name, id, whether its first frame was a
// statistics record), so the tree's order never changes under a row. rebuild
// re-inserts every row with fresh keys.
//
// Threads: the fixed trace worker (addFrame, advanceChangeAges), the
// project's backtrace dispatch thread (resetValues, addBacktraceFrame,
// finishBacktrace, removeRowsAfter) and the GUI thread (everything else).
// Every field and every row is guarded by the non-recursive mutex; the
// operations marked "caller holds the mutex" never lock it themselves. The
// worker calls addFrame while it holds its queue's lock: the lock order is
// queue lock, then this mutex.
class KYTRACE_EXPORT KySAEFixedList : public KyObject
{
    Q_OBJECT
public:
    // Run once when a row goes (row cap, removeRowsAfter, clear, rebuild of
    // a new database); runs with the mutex held, so it must only post work
    // to another thread.
    using RemovalCallback = std::function<void()>;

    // One row, and also the probe with which rows are looked up.
    class KYTRACE_EXPORT IDKey : public KyRefCountingObjBase
    {
    public:
        static constexpr int RingSize = 15;

        // -1 in a probe that stands for any id of the message.
        qint32 id = 0;
        KyReference<KyDBCMessage> message;
        KyReference<KySAEData> lastFrame;
        KyDBCSignalValueList values;
        // Two entries per data byte: 2k the low nibble of byte k, 2k+1 its
        // high nibble. 0 changed by the latest frame, 1..254 ticks since it
        // was first seen unchanged, 255 settled.
        QByteArray nibbleAges;
        // Same indexing; 1 when, during a backtrace, an older frame differed.
        QByteArray nibbleChanged;
        // Callbacks registered per signal (getSignalValue); every one runs
        // when the row goes.
        QHash<const KyDBCSignal*, RemovalCallback> removalCallbacks;

        // Ring of the frame time stamps (µs); one slot stays free, so it
        // holds the last 14 at most.
        qint64 timeStamps[RingSize] = {};
        int ringStart = 0;
        int ringEnd = 0;
        bool statisticsDirty = true;
        qint64 lastIntervalInUs = 0;
        qint64 averageIntervalInUs = 0;
        int backtraceStep = 0;

        // Ordering keys, fixed while the row sits in a tree.
        QString keyName;
        bool keyStatistic = false;

        void computeStatistics();
        int stampCount() const { return (ringEnd - ringStart + RingSize) % RingSize; }

    protected:
        ~IDKey() override;
    };

    class KYTRACE_EXPORT IDComparer : public KyBTree::Comparer
    {
    public:
        int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override;
    };
    class KYTRACE_EXPORT TimeComparer : public KyBTree::Comparer
    {
    public:
        int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override;
    };
    class KYTRACE_EXPORT LastIntervalComparer : public KyBTree::Comparer
    {
    public:
        int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override;
    };
    class KYTRACE_EXPORT AverageIntervalComparer : public KyBTree::Comparer
    {
    public:
        int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override;
    };

    // Text of the time column of a row.
    class KYTRACE_EXPORT TimeFormater
    {
    public:
        virtual ~TimeFormater();
        virtual QString format(KySource* source, IDKey* row) = 0;
    };
    class KYTRACE_EXPORT IDTimeFormater : public TimeFormater
    {
    public:
        QString format(KySource* source, IDKey* row) override;
    };
    class KYTRACE_EXPORT LastIntervalTimeFormater : public TimeFormater
    {
    public:
        QString format(KySource* source, IDKey* row) override;
    };
    class KYTRACE_EXPORT AverageIntervalTimeFormater : public TimeFormater
    {
    public:
        QString format(KySource* source, IDKey* row) override;
    };

    KySAEFixedList();

    // "SAE Fixed List"
    const QString getObjectText() override;

    // --- Frames (lock themselves) -------------------------------------------
    // A live frame (worker thread).
    void addFrame(const KyReference<KySource>& source, const KyReference<KySAEData>& frame);
    // One frame of a backtrace; frames come newest first, step 0, 1, ...
    void addBacktraceFrame(const KyReference<KySource>& source, int step, const KyReference<KySAEData>& frame,
                           qint64 seekPositionInUs);
    void finishBacktrace(const KyReference<KySource>& source, int step);
    // Drops the rows whose last frame lies after the position.
    void removeRowsAfter(qint64 positionInUs);
    // Resets the database's and every row's decoded values; a backtrace
    // starts with it.
    void resetValues();
    void clear();
    // Drops every row and takes the component's network database (a new
    // empty one without a component or for other kinds of database), both
    // under one lock, so no row decoded with the old database survives.
    void setDBC(KyDBCComponent* component);
    // One tick of 60 ms: ages 1..254 grow by one. True when a nibble age
    // grew. False at once while change tracking is off.
    bool advanceChangeAges();

    // --- Decoded values (lock themselves) -----------------------------------
    // The row's value of the signal, or null when its message has no row. A
    // non-empty callback is registered for the signal (replacing an earlier
    // one of the same signal) and runs when the row goes.
    KyReference<KyDBCSignalValue> getSignalValue(const KyDBCSignal* signal, const RemovalCallback& callback);
    void setContinuousUpdate(const KyDBCSignal* signal, bool on);

    // --- Caller holds the mutex ---------------------------------------------
    void rebuild();
    void setOrderByID();
    void setOrderByTime();
    void setOrderByInterval();
    void setOrderByAverageInterval();
    // Display walk: identity order, or the chosen second order (refilled
    // when rows changed since the last walk); backwards when reverseOrder.
    KyBTree::iterator firstRow();
    int rowCount() const;

    static QString formatInterval(qint64 us);

    // --- Getters and fields --------------------------------------------------
    QMutex* getMutex() { return &m_mutex; }
    KyReference<KyCANDBC> getDBC() const;
    int getNameWidth() const { return nameWidth; }
    // Raises nameWidth to at least width (caller holds the mutex).
    void raiseNameWidth(int width);
    TimeFormater* getCurrentFormater() const { return m_currentFormater; }
    bool getTrackContentChanges() const { return trackContentChanges; }
    bool getReverseOrder() const { return reverseOrder; }
    // The label of a signal line: the long name when shown and set.
    QString signalLabel(const KyDBCSignal* signal) const;

    int maxRows = 200;
    int nameWidth = 8;
    int idWidth = 0;
    // Single bools written by the GUI thread without the mutex.
    volatile bool reverseOrder = false;
    volatile bool trackContentChanges = false;
    bool showLongSignalNames = false;

signals:
    void newLogMessage(QString message);

protected:
    ~KySAEFixedList() override;

private:
    // The row of the frame, inserted when new (mutex held).
    IDKey* findRow(KySAEData* frame, bool* created);
    // A row of the message (any id), looked up only (mutex held).
    IDKey* findRowOfMessage(KyDBCMessage* message);
    void fitValues(IDKey* row);
    void growNameWidth(KyDBCMessage* message);
    void decode(IDKey* row, KySAEData* frame, quint64 sourceId, int backtraceStep, bool backtrace);
    void applyRowCap();
    void setSortedOrder(KyBTree::Comparer* comparer, TimeFormater* formater);

    QMutex m_mutex;
    // Reused for look-ups without insertion (held, so never deleted by the
    // tree's look-up).
    KyReference<IDKey> m_probe;
    IDComparer m_idComparer;
    TimeComparer m_timeComparer;
    LastIntervalComparer m_lastIntervalComparer;
    AverageIntervalComparer m_averageIntervalComparer;
    IDTimeFormater m_idFormater;
    LastIntervalTimeFormater m_lastIntervalFormater;
    AverageIntervalTimeFormater m_averageIntervalFormater;
    TimeFormater* m_currentFormater;
    KyReference<KyBTree> m_rows;
    KyReference<KyBTree> m_sortedRows;
    KyReference<KyCANDBC> m_dbc;
    bool m_resortPending = false;
};

#endif // KYSAEFIXEDLIST_H
