/*
 * Plays a scripted capture device: test threads append items to a queue, and captureFrame takes
 * them off one at a time as CAN frames, errors or time-outs. One mutex guards the script, the
 * pause state and the file parameters. One wait condition announces additions as well as removals,
 * so it wakes both the capturing thread and tests waiting for progress. Writing and reading log
 * records is left to KyCANFrameData's own save and read.
 */
#include "kytestpacketsource.h"

#include "kycanframedata.h"
#include "kylogdatafile.h"
#include "kysourcedescriptor.h"
#include "kytestclock.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtGui/QIcon>
#include <QtTest/QtTest>
#include <QtXml/QDomElement>

namespace {

// How long captureFrame waits for script items before it reports a time-out.
constexpr int IdleWaitInMs = 2;

class KyTestPacketSourceDescriptor : public KySourceDescriptor
{
public:
    KyTestPacketSourceDescriptor()
        : KySourceDescriptor(QStringLiteral("test-packet"), QStringLiteral("Test packet source"))
    {
    }
    QIcon getIcon() override { return QIcon(); }
    KyDataSource* create(KyProject* project, QWidget*) override { return new KyTestPacketSource(project); }
    KyDataSource* newInstance(KyProject* project) override { return new KyTestPacketSource(project); }
    KyDataSource* load(KyProject* project, QDomElement& element) override
    {
        auto* source = new KyTestPacketSource(project);
        source->load(project, element);
        return source;
    }
};

} // namespace

KyTestPacketSource::KyTestPacketSource(KyProject*, quint64 objectId)
{
    setObjectID(objectId);
}

KyTestPacketSource::~KyTestPacketSource()
{
    // Has to happen in this destructor: once it ends, the script and its mutex are destroyed and
    // virtual calls no longer reach this class.
    shutdownSource();
}

KySourceDescriptor* KyTestPacketSource::descriptor()
{
    // Built on the first call and shared by every source, so callers must not delete it.
    static KyTestPacketSourceDescriptor instance;
    return &instance;
}

void KyTestPacketSource::writeLogFile(const QString& path, const QVector<qint64>& times, const QString& headerText,
                                      quint64 magic)
{
    QFile f(path);
    // On failure QVERIFY leaves only this function; the caller runs on with the failure recorded.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QDataStream s(&f);
    // Pins the encoding, so the header's bytes do not depend on the Qt version in use.
    s.setVersion(12);
    s << qint64(magic) << headerText;
    for (int i = 0; i < times.size(); ++i) {
        // Index 258, for example, gives payload 00 00 01 02 and identifier 0x202.
        const uchar p[4] = {uchar(i >> 24), uchar(i >> 16), uchar(i >> 8), uchar(i)};
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0x100 + i, p, 4, 0, times[i], times[i]));
        frame->save(s, 0);
    }
}

KySourceDescriptor* KyTestPacketSource::getDescriptor() const
{
    return descriptor();
}

QIcon KyTestPacketSource::getIcon()
{
    return QIcon();
}

void KyTestPacketSource::addFrame(qint64 timeInUs, quint32 id, const QByteArray& payload)
{
    QMutexLocker lock(&m_mutex);
    // Keeps at most 8 bytes, the limit of a classic CAN frame; a shorter payload is not padded.
    m_script.push_back(Item{Item::Frame, timeInUs, id, payload.left(8)});
    m_changed.wakeAll();
}

void KyTestPacketSource::addFrames(int count, qint64 firstTime, qint64 step, quint32 id)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < count; ++i) {
        QByteArray payload(4, '\0');
        payload[0] = char(i >> 24);
        payload[1] = char(i >> 16);
        payload[2] = char(i >> 8);
        payload[3] = char(i);
        m_script.push_back(Item{Item::Frame, firstTime + i * step, id, payload});
    }
    m_changed.wakeAll();
}

void KyTestPacketSource::startEndlessFrames(qint64 firstTime, qint64 step)
{
    QMutexLocker lock(&m_mutex);
    m_endless = true;
    m_endlessIndex = 0;
    m_endlessFirst = firstTime;
    m_endlessStep = step;
    m_changed.wakeAll();
}

void KyTestPacketSource::stopEndlessFrames()
{
    QMutexLocker lock(&m_mutex);
    m_endless = false;
}

void KyTestPacketSource::addError(int count)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < count; ++i)
        m_script.push_back(Item{Item::Error});
    m_changed.wakeAll();
}

void KyTestPacketSource::addTimeout(int count)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < count; ++i)
        m_script.push_back(Item{Item::Timeout});
    m_changed.wakeAll();
}

void KyTestPacketSource::addPause()
{
    QMutexLocker lock(&m_mutex);
    m_script.push_back(Item{Item::Pause});
    m_changed.wakeAll();
}

void KyTestPacketSource::resume()
{
    QMutexLocker lock(&m_mutex);
    // Only a pause already at the front is removed. With a frame still queued before it, an early
    // resume() leaves the pause in force, so call waitUntilPaused() first.
    if (!m_script.empty() && m_script.front().kind == Item::Pause)
        m_script.pop_front();
    // Without this reset, waitUntilPaused() would return at once for the next pause in the script.
    m_paused = false;
    m_changed.wakeAll();
}

bool KyTestPacketSource::waitUntilPaused(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    while (!m_paused) {
        // Any script change wakes this wait, hence the loop. The deadline is a fixed point in
        // time, so repeated wake-ups do not extend it.
        if (!m_changed.wait(&m_mutex, deadline))
            return m_paused;
    }
    return true;
}

bool KyTestPacketSource::waitUntilConsumed(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    // Empty means the last item was taken, not that its frame has been processed. A pause counts
    // as an item and holds this up until resume().
    while (!m_script.empty()) {
        if (!m_changed.wait(&m_mutex, deadline))
            return m_script.empty();
    }
    return true;
}

int KyTestPacketSource::pendingItems() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_script.size());
}

void KyTestPacketSource::setDrivenClock(KyTestClock* clock)
{
    QMutexLocker lock(&m_mutex);
    m_drivenClock = clock;
}

void KyTestPacketSource::setFileParameters(const QString& suffix, quint64 magic, const QString& headerText)
{
    QMutexLocker lock(&m_mutex);
    m_suffix = suffix;
    m_magic = magic;
    m_headerText = headerText;
}

QVector<qint64> KyTestPacketSource::liveTransmitted() const
{
    QMutexLocker lock(&m_mutex);
    return m_liveTransmitted;
}

KyReference<KyLogDataFile> KyTestPacketSource::newLogFile(const QString& directory, quint64 objectId)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, this, getObjectID()));
    file->setObjectID(objectId);
    file->setProjectDirectory(directory);
    QString suffix;
    {
        QMutexLocker lock(&m_mutex);
        suffix = m_suffix;
    }
    file->setSuffix(suffix); // ignored when unsafe
    return file;
}

bool KyTestPacketSource::setupSourceForCapture()
{
    // Counts failed attempts too.
    m_setupCount.fetch_add(1);
    return !m_setupFails.load();
}

KyReference<KyData> KyTestPacketSource::captureFrame(int timeout, KyTimerBase*, bool& error)
{
    error = false;
    // The caller's time-out can only shorten the wait: 100 gives 2 ms, 1 gives 1 ms.
    QDeadlineTimer deadline(qMin(timeout, IdleWaitInMs));
    QMutexLocker lock(&m_mutex);
    // Scripted items go first; the endless sequence then carries on at its own index. With first
    // time 5000 and step 1000, index 2 is stamped 7000.
    if (m_script.empty() && m_endless) {
        const qint64 i = m_endlessIndex++;
        const uchar payload[4] = {uchar(i >> 24), uchar(i >> 16), uchar(i >> 8), uchar(i)};
        const qint64 t = m_endlessFirst + i * m_endlessStep;
        if (m_drivenClock)
            m_drivenClock->setNow(t);
        return KyReference<KyData>(new KyCANFrameData(0x100, payload, 4, 0, t, t));
    }
    for (;;) {
        if (!m_script.empty()) {
            // Looked up afresh on each pass, because the wait below releases the mutex and
            // resume() may remove the front item meanwhile.
            const Item& item = m_script.front();
            if (item.kind != Item::Pause)
                break;
            // The pause stays at the front, so later calls end up here again; only the first one
            // announces it.
            if (!m_paused) {
                m_paused = true;
                m_changed.wakeAll();
            }
        }
        if (!m_changed.wait(&m_mutex, deadline))
            return KyReference<KyData>();
    }
    // A copy, since pop_front() destroys the element.
    const Item item = m_script.front();
    m_script.pop_front();
    m_changed.wakeAll();
    switch (item.kind) {
    case Item::Error:
        error = true;
        return KyReference<KyData>();
    case Item::Frame: {
        if (m_drivenClock)
            m_drivenClock->setNow(item.time);
        return KyReference<KyData>(new KyCANFrameData(item.id, reinterpret_cast<const uchar*>(item.payload.constData()),
                                                      uint(item.payload.size()), 0, item.time, item.time));
    }
    // A time-out item: no frame and no error, returned without waiting. Pauses never get this far.
    default:
        return KyReference<KyData>();
    }
}

void KyTestPacketSource::finishCapture()
{
    m_finishCount.fetch_add(1);
}

KyReference<KyData> KyTestPacketSource::readFrame(QDataStream& stream)
{
    KyReference<KyData> frame(KyCANFrameData::read(stream));
    // A record cut off at the end of the file fails here and is dropped instead of being returned
    // half filled.
    if (stream.status() != QDataStream::Ok)
        return KyReference<KyData>();
    return frame;
}

bool KyTestPacketSource::livePlaybackFrame(KyReference<KyData> data)
{
    QMutexLocker lock(&m_mutex);
    // Noted before the result is decided, so transmissions set to fail are listed as well.
    m_liveTransmitted.append(data->getTimeStampInUs());
    return !m_liveFails.load();
}

bool KyTestPacketSource::writeFrame(QDataStream& stream, qint64 startTime, KyData* data)
{
    // The type check must come before the static_cast, which verifies nothing itself.
    if (!data || data->getTypeID() != KyTypeId::CANFrame)
        return false;
    static_cast<KyCANFrameData*>(data)->save(stream, startTime);
    // A QDataStream error persists until reset, so an earlier failed write also gives false.
    return stream.status() == QDataStream::Ok;
}

void KyTestPacketSource::setSWOverrunFlag(KyReference<KyData> data)
{
    if (data && data->getTypeID() == KyTypeId::CANFrame)
        static_cast<KyCANFrameData*>(data.data())->setFlag(SwOverrunFlag);
}

bool KyTestPacketSource::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    if (!data || data->getTypeID() != KyTypeId::CANFrame)
        return false;
    auto* frame = static_cast<KyCANFrameData*>(data.data());
    // The identifier is compared as lower-case hex without a prefix: 0x1A3 becomes "1a3", which
    // "1A" matches only when case is ignored and "0x1a3" never does.
    return QString::number(frame->getId(), 16).contains(text, cs);
}

void KyTestPacketSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    // All three are read under one lock, so they come from the same setFileParameters() call.
    QMutexLocker lock(&m_mutex);
    suffix = m_suffix;
    magic = m_magic;
    headerText = m_headerText;
}
