#include "kysaefixedlist.h"

#include "kycandbc.h"
#include "kydbccomponent.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kysource.h"

#include <QtCore/QMutexLocker>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 TickInUs = 60000;

template <class T>
int threeWay(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

KySAEFixedList::IDKey* keyOf(KyRefCountingObjBase* object)
{
    return static_cast<KySAEFixedList::IDKey*>(object);
}

// Last resort of the second orders: distinct rows never compare equal, so no
// row is lost from a display walk.
int byIdThenRow(KySAEFixedList::IDKey* a, KySAEFixedList::IDKey* b)
{
    if (a == b)
        return 0;
    if (int c = threeWay(a->id, b->id))
        return c;
    return std::less<KySAEFixedList::IDKey*>()(a, b) ? -1 : 1;
}

// Nibble j of bytes: low nibble of byte j / 2 for even j, high nibble for odd.
inline int nibble(const QByteArray& bytes, int j)
{
    const uchar byte = uchar(bytes.at(j / 2));
    return (j & 1) ? (byte >> 4) : (byte & 0x0F);
}

// Both nibble arrays hold n entries; added entries are 0.
void fitNibbles(KySAEFixedList::IDKey* row, int n)
{
    if (row->nibbleAges.size() == n)
        return;
    const int old = row->nibbleAges.size();
    row->nibbleAges.resize(n);
    row->nibbleChanged.resize(n);
    for (int j = old; j < n; ++j) {
        row->nibbleAges[j] = 0;
        row->nibbleChanged[j] = 0;
    }
}

} // namespace

// --- IDKey -------------------------------------------------------------------

KySAEFixedList::IDKey::~IDKey()
{
    const auto callbacks = removalCallbacks;
    removalCallbacks.clear();
    for (const RemovalCallback& callback : callbacks) {
        if (callback)
            callback();
    }
}

void KySAEFixedList::IDKey::computeStatistics()
{
    if (!statisticsDirty)
        return;
    if (ringStart == ringEnd)
        return;
    const int newestIndex = (ringEnd + RingSize - 1) % RingSize;
    const qint64 newest = timeStamps[newestIndex];
    qint64 mean = newest;
    if (newestIndex != ringStart) {
        lastIntervalInUs = newest - timeStamps[(newestIndex + RingSize - 1) % RingSize];
        qint64 sum = 0;
        int k = 0;
        for (int i = ringStart; (i + 1) % RingSize != ringEnd; i = (i + 1) % RingSize) {
            sum += timeStamps[(i + 1) % RingSize] - timeStamps[i];
            ++k;
        }
        mean = sum / k;
    } else {
        lastIntervalInUs = newest;
    }
    averageIntervalInUs = qint64(std::floor(double(mean) / 100.0 + 0.5)) * 100;
    statisticsDirty = false;
}

// --- Comparers ---------------------------------------------------------------

int KySAEFixedList::IDComparer::compare(KyRefCountingObjBase* objectA, KyRefCountingObjBase* objectB)
{
    IDKey* a = keyOf(objectA);
    IDKey* b = keyOf(objectB);
    const bool hasA = !a->message.isNull();
    const bool hasB = !b->message.isNull();
    if (hasA != hasB)
        return hasA ? -1 : 1;
    if (!hasA)
        return threeWay(a->id, b->id);
    if ((a->id == -1 || b->id == -1) && a->message.data() == b->message.data())
        return 0;
    if (int c = a->keyName.compare(b->keyName, Qt::CaseSensitive))
        return c;
    // Rows of statistics records share one row per message name; they sort
    // after the bus frames of that name.
    if (a->keyStatistic != b->keyStatistic)
        return a->keyStatistic ? 1 : -1;
    if (a->keyStatistic)
        return 0;
    return threeWay(a->id, b->id);
}

int KySAEFixedList::TimeComparer::compare(KyRefCountingObjBase* objectA, KyRefCountingObjBase* objectB)
{
    IDKey* a = keyOf(objectA);
    IDKey* b = keyOf(objectB);
    if (a->id != b->id) {
        const qint64 ta = a->lastFrame ? a->lastFrame->getTimeStampInUs() : 0;
        const qint64 tb = b->lastFrame ? b->lastFrame->getTimeStampInUs() : 0;
        if (ta != tb)
            return ta > tb ? -1 : 1;
    }
    return byIdThenRow(a, b);
}

namespace {

// The interval orders: the shorter interval first (statistics brought up to
// date), then by id.
int byInterval(KySAEFixedList::IDKey* a, KySAEFixedList::IDKey* b, qint64 KySAEFixedList::IDKey::*interval)
{
    if (a->id != b->id) {
        a->computeStatistics();
        b->computeStatistics();
        if (int c = threeWay(a->*interval, b->*interval))
            return c;
    }
    return byIdThenRow(a, b);
}

} // namespace

int KySAEFixedList::LastIntervalComparer::compare(KyRefCountingObjBase* objectA, KyRefCountingObjBase* objectB)
{
    return byInterval(keyOf(objectA), keyOf(objectB), &IDKey::lastIntervalInUs);
}

int KySAEFixedList::AverageIntervalComparer::compare(KyRefCountingObjBase* objectA,
                                                     KyRefCountingObjBase* objectB)
{
    return byInterval(keyOf(objectA), keyOf(objectB), &IDKey::averageIntervalInUs);
}

// --- Formatters --------------------------------------------------------------

KySAEFixedList::TimeFormater::~TimeFormater() = default;

QString KySAEFixedList::IDTimeFormater::format(KySource* source, IDKey* row)
{
    return row->lastFrame ? row->lastFrame->getApplicationTimeFormat(source) : QString();
}

QString KySAEFixedList::LastIntervalTimeFormater::format(KySource*, IDKey* row)
{
    row->computeStatistics();
    return formatInterval(row->lastIntervalInUs);
}

QString KySAEFixedList::AverageIntervalTimeFormater::format(KySource*, IDKey* row)
{
    row->computeStatistics();
    return formatInterval(row->averageIntervalInUs);
}

// --- The list ----------------------------------------------------------------

KySAEFixedList::KySAEFixedList()
    : m_probe(new IDKey)
    , m_currentFormater(&m_idFormater)
    , m_rows(new KyBTree(&m_idComparer))
    , m_dbc(new KyCANDBC)
{
}

KySAEFixedList::~KySAEFixedList()
{
    QMutexLocker locker(&m_mutex);
    m_sortedRows.reset();
    m_rows.reset();
}

const QString KySAEFixedList::getObjectText()
{
    return QStringLiteral("SAE Fixed List");
}

KyReference<KyCANDBC> KySAEFixedList::getDBC() const
{
    return m_dbc;
}

QString KySAEFixedList::signalLabel(const KyDBCSignal* signal) const
{
    if (showLongSignalNames) {
        const QString longName = signal->getLongName();
        if (!longName.isEmpty())
            return longName;
    }
    return signal->getName();
}

void KySAEFixedList::raiseNameWidth(int width)
{
    nameWidth = qMax(nameWidth, width);
}

void KySAEFixedList::growNameWidth(KyDBCMessage* message)
{
    nameWidth = qMax(nameWidth, message->getName().size() + idWidth);
    for (const KyReference<KyDBCSignal>& signal : message->getSignalVector())
        nameWidth = qMax(nameWidth, signalLabel(signal.data()).size());
}

void KySAEFixedList::fitValues(IDKey* row)
{
    if (!row->message)
        return;
    if (row->values.isEmpty() || row->values.size() != row->message->getSignalCount())
        row->values = row->message->createValueList();
}

KySAEFixedList::IDKey* KySAEFixedList::findRow(KySAEData* frame, bool* created)
{
    KyReference<KyDBCMessage> message = m_dbc->getMessage(frame);
    IDKey* probe = m_probe.data();
    probe->id = qint32(frame->getId());
    probe->message = message;
    probe->keyName = message ? message->getName() : QString();
    probe->keyStatistic = frame->isStatisticData();
    IDKey* row = keyOf(m_rows->_lookup(probe));
    probe->message.reset();
    if (row) {
        *created = false;
        return row;
    }
    row = new IDKey;
    row->id = qint32(frame->getId());
    row->message = message;
    row->keyName = probe->keyName;
    row->keyStatistic = probe->keyStatistic;
    m_rows->insert(row);
    *created = true;
    return row;
}

void KySAEFixedList::decode(IDKey* row, KySAEData* frame, quint64 sourceId, int backtraceStep, bool backtrace)
{
    if (!row->message)
        return;
    fitValues(row);
    growNameWidth(row->message.data());
    if (backtrace)
        row->message->parseBacktrace(sourceId, row->values, backtraceStep, KyReference<KySAEData>(frame));
    else
        row->message->parse(sourceId, row->values, frame);
}

void KySAEFixedList::applyRowCap()
{
    if (m_rows->count() <= maxRows)
        return;
    // The second order is refilled by the next walk anyway; emptying it now
    // lets the dropped rows go at once.
    if (m_sortedRows)
        m_sortedRows->clear();
    while (m_rows->count() > maxRows) {
        KyReference<KyRefCountingObjBase> last = m_rows->first(true).object();
        m_rows->remove(last.data());
    }
}

void KySAEFixedList::addFrame(const KyReference<KySource>& source, const KyReference<KySAEData>& frame)
{
    if (!frame)
        return;
    const quint64 sourceId = source ? source->getObjectID() : 0;
    QMutexLocker locker(&m_mutex);
    bool created = false;
    IDKey* row = findRow(frame.data(), &created);
    decode(row, frame.data(), sourceId, 0, false);

    if (trackContentChanges && row->lastFrame && !frame->isStatisticData()) {
        const QByteArray fresh = frame->toByteArray();
        const QByteArray old = row->lastFrame->toByteArray();
        const int n = 2 * fresh.size();
        fitNibbles(row, n);
        char* ages = row->nibbleAges.data();
        for (int j = 0; j < n && j / 2 < old.size(); ++j) {
            if (nibble(old, j) == nibble(fresh, j)) {
                if (ages[j] == 0)
                    ages[j] = 1;
            } else {
                ages[j] = 0;
            }
        }
    }
    row->lastFrame = frame;

    row->timeStamps[row->ringEnd] = frame->getTimeStampInUs();
    row->ringEnd = (row->ringEnd + 1) % IDKey::RingSize;
    if (row->ringEnd == row->ringStart)
        row->ringStart = (row->ringStart + 1) % IDKey::RingSize;
    row->statisticsDirty = true;

    if (created)
        applyRowCap();
    m_resortPending = true;
}

void KySAEFixedList::addBacktraceFrame(const KyReference<KySource>& source, int step,
                                       const KyReference<KySAEData>& frame, qint64 seekPositionInUs)
{
    if (!frame)
        return;
    const quint64 sourceId = source ? source->getObjectID() : 0;
    QMutexLocker locker(&m_mutex);
    bool created = false;
    IDKey* row = findRow(frame.data(), &created);
    decode(row, frame.data(), sourceId, step, true);

    const qint64 time = frame->getTimeStampInUs();
    KySAEData* last = row->lastFrame.data();
    // A last frame after the position is left from before the seek; one at
    // the position is the backtrace's own first datum and stays.
    if (!last || last->getTimeStampInUs() > seekPositionInUs || time >= last->getTimeStampInUs()) {
        row->lastFrame = frame;
    } else if (trackContentChanges && !frame->isStatisticData()) {
        const int age = int(qMin<qint64>((last->getTimeStampInUs() - time) / TickInUs, 255));
        const QByteArray fresh = frame->toByteArray();
        const QByteArray old = last->toByteArray();
        const int n = 2 * fresh.size();
        fitNibbles(row, n);
        char* ages = row->nibbleAges.data();
        char* changed = row->nibbleChanged.data();
        for (int j = 0; j < n && j / 2 < old.size(); ++j) {
            if (changed[j] == 1 || uchar(ages[j]) == 255)
                continue;
            if (nibble(old, j) == nibble(fresh, j))
                ages[j] = char(age);
            else
                changed[j] = 1;
        }
        for (const KyReference<KyDBCSignalValue>& value : row->values) {
            if (value->getBacktraceValueHasChanged() == 2)
                continue;
            value->setTrackChangeCount(quint8(age));
            if (value->getBacktraceValueHasChanged() == 1)
                value->setBacktraceValueHasChanged(2);
        }
    }

    if (row->backtraceStep >= step)
        row->ringStart = row->ringEnd = 0;
    if ((row->ringEnd + 1) % IDKey::RingSize != row->ringStart) {
        if (row->ringStart == row->ringEnd) {
            row->timeStamps[row->ringStart] = time;
            row->ringEnd = (row->ringEnd + 1) % IDKey::RingSize;
        } else {
            row->ringStart = (row->ringStart + IDKey::RingSize - 1) % IDKey::RingSize;
            row->timeStamps[row->ringStart] = time;
        }
        row->backtraceStep = step;
        row->statisticsDirty = true;
    }

    if (created)
        applyRowCap();
    m_resortPending = true;
}

void KySAEFixedList::finishBacktrace(const KyReference<KySource>& source, int step)
{
    const quint64 sourceId = source ? source->getObjectID() : 0;
    QMutexLocker locker(&m_mutex);
    for (KyBTree::iterator it = m_rows->first(); it.object(); it.iterNext()) {
        IDKey* row = keyOf(it.object().data());
        if (!row->message)
            continue;
        fitValues(row);
        row->message->finishBacktrace(sourceId, row->values, step);
        if (trackContentChanges && row->lastFrame && !row->lastFrame->isStatisticData()) {
            const quint8 age = quint8(qMin<qint64>(row->lastFrame->getTimeStampInUs() / TickInUs, 255));
            for (const KyReference<KyDBCSignalValue>& value : row->values) {
                if (value->getBacktraceValueHasChanged() == 2)
                    continue;
                value->setTrackChangeCount(age);
                value->setBacktraceValueHasChanged(2);
            }
        }
    }
}

void KySAEFixedList::removeRowsAfter(qint64 positionInUs)
{
    QMutexLocker locker(&m_mutex);
    KyReference<KyBTree> kept(new KyBTree(&m_idComparer));
    for (KyBTree::iterator it = m_rows->first(); it.object(); it.iterNext()) {
        IDKey* row = keyOf(it.object().data());
        if (row->lastFrame && row->lastFrame->getTimeStampInUs() <= positionInUs)
            kept->insert(row);
    }
    if (m_sortedRows)
        m_sortedRows->clear();
    m_rows = kept;
    m_resortPending = true;
}

void KySAEFixedList::resetValues()
{
    QMutexLocker locker(&m_mutex);
    m_dbc->reset();
    for (KyBTree::iterator it = m_rows->first(); it.object(); it.iterNext()) {
        IDKey* row = keyOf(it.object().data());
        for (const KyReference<KyDBCSignalValue>& value : row->values)
            value->reset();
        // A new backtrace begins: the row's first frame of it empties the
        // stamp ring, whatever step it comes at, so no stamp from before
        // the seek stays.
        row->backtraceStep = std::numeric_limits<int>::max();
    }
}

void KySAEFixedList::clear()
{
    QMutexLocker locker(&m_mutex);
    if (m_sortedRows)
        m_sortedRows->clear();
    m_rows->clear();
    m_resortPending = true;
}

void KySAEFixedList::setDBC(KyDBCComponent* component)
{
    KyCANDBC* dbc = component ? qobject_cast<KyCANDBC*>(component->getDBC()) : nullptr;
    QMutexLocker locker(&m_mutex);
    // Rows keep the message (and key) of the database they were decoded
    // with. Emptied under the same lock as the swap: a row the worker adds
    // in between would keep the old key beside the new row of its id.
    if (m_sortedRows)
        m_sortedRows->clear();
    m_rows->clear();
    m_dbc = dbc ? KyReference<KyCANDBC>(dbc) : KyReference<KyCANDBC>(new KyCANDBC);
    rebuild();
}

bool KySAEFixedList::advanceChangeAges()
{
    if (!trackContentChanges)
        return false;
    QMutexLocker locker(&m_mutex);
    bool grew = false;
    for (KyBTree::iterator it = m_rows->first(); it.object(); it.iterNext()) {
        IDKey* row = keyOf(it.object().data());
        char* ages = row->nibbleAges.data();
        for (int j = 0, n = row->nibbleAges.size(); j < n; ++j) {
            const uchar age = uchar(ages[j]);
            if (age >= 1 && age <= 254) {
                ages[j] = char(age + 1);
                grew = true;
            }
        }
        for (const KyReference<KyDBCSignalValue>& value : row->values)
            value->incTrackChangeCount();
    }
    return grew;
}

KySAEFixedList::IDKey* KySAEFixedList::findRowOfMessage(KyDBCMessage* message)
{
    IDKey* probe = m_probe.data();
    probe->id = -1;
    probe->message = message;
    probe->keyName = message->getName();
    probe->keyStatistic = false;
    IDKey* row = keyOf(m_rows->_lookup(probe));
    probe->message.reset();
    return row;
}

KyReference<KyDBCSignalValue> KySAEFixedList::getSignalValue(const KyDBCSignal* signal,
                                                             const RemovalCallback& callback)
{
    if (!signal || !signal->getDBCMessage())
        return {};
    QMutexLocker locker(&m_mutex);
    IDKey* row = findRowOfMessage(signal->getDBCMessage());
    if (!row)
        return {};
    const int index = row->message->getSignalIndex(signal);
    if (index < 0 || index >= row->values.size())
        return {};
    if (callback)
        row->removalCallbacks.insert(signal, callback);
    return row->values.at(index);
}

void KySAEFixedList::setContinuousUpdate(const KyDBCSignal* signal, bool on)
{
    if (!signal || !signal->getDBCMessage())
        return;
    QMutexLocker locker(&m_mutex);
    IDKey* row = findRowOfMessage(signal->getDBCMessage());
    if (!row)
        return;
    const int index = row->message->getSignalIndex(signal);
    if (index < 0 || index >= row->values.size())
        return;
    fitValues(row);
    row->values.at(index)->setContinuousUpdate(on);
}

void KySAEFixedList::rebuild()
{
    nameWidth = 8;
    KyReference<KyBTree> fresh(new KyBTree(&m_idComparer));
    for (KyBTree::iterator it = m_rows->first(); it.object(); it.iterNext()) {
        IDKey* row = keyOf(it.object().data());
        if (row->message) {
            row->keyName = row->message->getName();
            growNameWidth(row->message.data());
        }
        fresh->insert(row);
    }
    if (m_sortedRows)
        m_sortedRows->clear();
    m_rows = fresh;
    m_resortPending = true;
}

void KySAEFixedList::setOrderByID()
{
    m_currentFormater = &m_idFormater;
    m_sortedRows.reset();
}

void KySAEFixedList::setSortedOrder(KyBTree::Comparer* comparer, TimeFormater* formater)
{
    m_sortedRows = new KyBTree(comparer);
    m_currentFormater = formater;
    m_resortPending = true;
}

void KySAEFixedList::setOrderByTime()
{
    setSortedOrder(&m_timeComparer, &m_idFormater);
}

void KySAEFixedList::setOrderByInterval()
{
    setSortedOrder(&m_lastIntervalComparer, &m_lastIntervalFormater);
}

void KySAEFixedList::setOrderByAverageInterval()
{
    setSortedOrder(&m_averageIntervalComparer, &m_averageIntervalFormater);
}

KyBTree::iterator KySAEFixedList::firstRow()
{
    if (!m_sortedRows)
        return m_rows->first(reverseOrder);
    if (m_resortPending) {
        m_sortedRows->clear();
        for (KyBTree::iterator it = m_rows->first(); it.object(); it.iterNext())
            m_sortedRows->insert(it.object().data());
        m_resortPending = false;
    }
    return m_sortedRows->first(reverseOrder);
}

int KySAEFixedList::rowCount() const
{
    return m_rows->count();
}

QString KySAEFixedList::formatInterval(qint64 us)
{
    if (us < 10000000)
        return QString::asprintf("%.3f", double(float(us) / 1000.0f));
    const qint64 ms = us / 1000;
    return QString::asprintf("%02d:%02d:%02d.%03d", int(ms / 3600000), int((ms / 60000) % 60),
                             int((ms / 1000) % 60), int(ms % 1000));
}
