/*
 * Converts a foreign CAN log into log files of the program's own format, one per channel and frame
 * kind, and adds them to a session. The worker thread reads the input and passes frame after frame
 * to writeFrame(), which opens a channel's log at its first frame and mixes in statistics once per
 * second of log time. closeChannels() then completes the files and sorts them where needed. Only
 * after the thread has ended does finish() put sources, logs and session into the project. The
 * lists in between are shared without a lock, so this order must be kept.
 */
#include "kycanimportconverterthread.h"

#include "kycanascreader.h"
#include "kycanfdframedata.h"
#include "kycanfdsource.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kycanstatisticsmessage.h"
#include "kydialogrunner.h"
#include "kyfixedtimer.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressDialog>

#include <algorithm>

// Writing state of one channel of an imported log.
class CANChannelContainer : public KyRefCountingObjBase
{
public:
    // Kind of the frames in this log. It selects the frame class in write(), so it must be set
    // before the first frame.
    bool fd = false;
    QFile file;
    QDataStream stream;
    KyReference<KyFixedTimer> clock{new KyFixedTimer};
    qint64 rxCount = 0;
    qint64 txCount = 0;
    qint64 errorCount = 0;
    qint64 overrunCount = 0;
    // Log time in µs at which the next set of statistics is due; the first is due one second into
    // the log.
    qint64 nextStatisticsTime = 1000000;
    // Received plus sent frames at the last set; the difference to the present total is the
    // message count of the next one.
    qint64 lastTotal = 0;
    // Time of the last frame written, in µs (the clock stands 1 µs further
    // for every further frame at that time).
    qint64 lastFrameTime = -1;
    // A frame earlier than one before it was written: the file is sorted
    // when it is closed.
    bool outOfOrder = false;

    // The casts are unchecked, so the frame must be of the kind that fd names. writeFrame()
    // ensures it by keeping a separate container for each kind.
    void write(KyData* frame)
    {
        if (fd)
            static_cast<KyCANFDFrameData*>(frame)->save(stream, 0);
        else
            static_cast<KyCANFrameData*>(frame)->save(stream, 0);
    }

protected:
    ~CANChannelContainer() override = default;
};

namespace {

int devicePosition(const QList<KyReference<KyDataSource>>& list, KyDataSource* source)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).data() == source)
            return i;
    }
    return -1;
}

// Key of a channel's CAN or CAN FD container and log file: the keys sort
// by channel, CAN before CAN FD.
int channelKey(int channel, bool fd)
{
    // Channel 0 has the keys 0 and 1, channel 3 has 6 and 7, so no two logs share a key.
    return 2 * channel + (fd ? 1 : 0);
}

int importDeviceOf(KyDataSource* source)
{
    // A source without a usable "device" property counts as device 0, as toInt() gives 0 for it.
    return source->property("device").toInt();
}

} // namespace

KyCANImportConverterThread::KyCANImportConverterThread(KyProject* project, const QString& path, KySession* session,
                                                       KySource* source, const QString& foreignFormat)
    : m_project(project)
    , m_path(path)
    , m_foreignFormat(foreignFormat)
{
    // With a session but no source given, takeSource() refuses the project's sources and each log
    // gets a new one. Without a session the free sources of the project may still be used.
    m_alwaysNew = session && !source;
    // The cast to the other kind gives null, so a chosen CAN source steers only the CAN logs and a
    // chosen CAN FD source only the CAN FD logs.
    m_preferredCAN = qobject_cast<KyCANSource*>(source);
    m_preferredCANFD = qobject_cast<KyCANFDSource*>(source);
    if (session) {
        m_session = session;
    } else {
        m_session = new KySession(project->getRecordTimer());
        m_madeSessionDirectory = m_session->createSessionSubDirectory(project);
        m_newSession = true;
    }
    // Number of logs the session already holds; finish() inserts the new ones from this position
    // on.
    m_logFileBase = m_session->getLogDataFileList().size();
    // A source that already has a log in this session is not free, which keeps the import from
    // giving it a second one.
    QList<KyDataSource*> owners;
    for (const KyReference<KyLogDataFile>& file : m_session->getLogDataFileList())
        owners << file->getSource().data();
    for (const KyReference<KySource>& s : project->getDataSourceList()) {
        if (auto* can = qobject_cast<KyCANSource*>(s.data())) {
            m_allCAN << KyReference<KyDataSource>(can);
            if (!owners.contains(can))
                m_freeCAN << KyReference<KyDataSource>(can);
        } else if (auto* fd = qobject_cast<KyCANFDSource*>(s.data())) {
            m_allCANFD << KyReference<KyDataSource>(fd);
            if (!owners.contains(fd))
                m_freeCANFD << KyReference<KyDataSource>(fd);
        }
    }
}

KyCANImportConverterThread::~KyCANImportConverterThread()
{
    // A QThread must not be destroyed while it is still running.
    wait();
}

KySession* KyCANImportConverterThread::session() const
{
    return m_session.data();
}

void KyCANImportConverterThread::logMessage(const QString& text)
{
    m_project->logMessage(text);
}

void KyCANImportConverterThread::closeChannels()
{
    for (const KyReference<CANChannelContainer>& c : qAsConst(m_channels)) {
        // The stream lets go of the file before it is closed, and the file is closed before
        // sorting, which opens the same path again and replaces it. Logs of a refused import are
        // not sorted because finish() deletes them.
        c->stream.setDevice(nullptr);
        c->file.close();
        if (c->outOfOrder && !m_tooManyChannels && !sortByTime(c->file.fileName(), c->fd))
            logMessage(QStringLiteral("ERROR: failed to sort %1 by time").arg(c->file.fileName()));
    }
    m_channels.clear();
}

bool KyCANImportConverterThread::sortByTime(const QString& path, bool fd)
{
    // Replay reads a log in file order and seek bisects it by time: both
    // need the records in time order. Records at one time keep their order.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setByteOrder(QDataStream::BigEndian);
    // Magic number and header text are read just as createContainer() wrote them and are copied
    // unchanged; a change of the header there has to be made here too.
    quint64 magic = 0;
    QString header;
    in >> magic >> header;
    QList<KyReference<KyData>> records;
    while (!in.atEnd()) {
        KyReference<KyData> r = fd ? KyReference<KyData>(KyCANFDFrameData::read(in))
                                   : KyReference<KyData>(KyCANFrameData::read(in));
        // One unreadable record gives up the sorting, so the log stays as it was written instead
        // of losing its tail.
        if (!r)
            return false;
        records.append(r);
    }
    // Closed before commit() renames the new file over this one; Windows does not replace a file
    // that is held open.
    file.close();
    std::stable_sort(records.begin(), records.end(), [](const KyReference<KyData>& a, const KyReference<KyData>& b) {
        return a->getTimeStampInUs() < b->getTimeStampInUs();
    });
    // Written beside and renamed over the log: a failed write leaves the
    // unsorted log whole.
    QSaveFile sorted(path);
    if (!sorted.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&sorted);
    out.setByteOrder(QDataStream::BigEndian);
    out << magic << header;
    for (const KyReference<KyData>& r : qAsConst(records)) {
        if (fd)
            static_cast<KyCANFDFrameData*>(r.data())->save(out, 0);
        else
            static_cast<KyCANFrameData*>(r.data())->save(out, 0);
    }
    // A failed write shows in the stream status; cancelling drops the temporary file and keeps the
    // log.
    if (out.status() != QDataStream::Ok) {
        sorted.cancelWriting();
        return false;
    }
    return sorted.commit();
}

// Picks the project source for a channel, or null if a new one must be made. It tries in turn the
// source that lies channel places after the preferred one, a free source with the wanted device
// number, the preferred source itself and the first free one. With the preferred source at
// position 2, channel 1 asks for position 3 first.
KyDataSource* KyCANImportConverterThread::takeSource(int channel, bool fd)
{
    QList<KyReference<KyDataSource>>& all = fd ? m_allCANFD : m_allCAN;
    QList<KyReference<KyDataSource>>& free = fd ? m_freeCANFD : m_freeCAN;
    KyDataSource* preferred = fd ? static_cast<KyDataSource*>(m_preferredCANFD.data())
                                 : static_cast<KyDataSource*>(m_preferredCAN.data());
    // Log channels count on from the device of the preferred source: with device 4 there, channel
    // 1 looks for device 5.
    const int device = channel + (preferred ? importDeviceOf(preferred) : 0);
    if (m_alwaysNew)
        return nullptr;
    // Taking a source off the free list keeps two logs from sharing it; the list of all sources
    // still holds a reference. The source must be on the free list, since its position is used
    // unchecked, and the callers below see to that.
    auto take = [&free](KyDataSource* s) {
        free.removeAt(devicePosition(free, s));
        return s;
    };
    const int i = preferred ? devicePosition(all, preferred) : -1;
    if (i >= 0 && i + channel < all.size() && devicePosition(free, preferred) >= 0
        && devicePosition(free, all.at(i + channel).data()) >= 0)
        return take(all.at(i + channel).data());
    for (const KyReference<KyDataSource>& s : all) {
        if (importDeviceOf(s.data()) == device && devicePosition(free, s.data()) >= 0)
            return take(s.data());
    }
    if (!free.isEmpty()) {
        if (preferred && devicePosition(free, preferred) >= 0)
            return take(preferred);
        return take(free.first().data());
    }
    return nullptr;
}

// Opens the log of one channel and kind and writes its header. The container is registered only
// once the file is open, so on failure null is returned and neither m_logFiles nor m_channels
// knows the channel.
CANChannelContainer* KyCANImportConverterThread::createContainer(int channel, bool fd)
{
    KyDataSource* preferred = fd ? static_cast<KyDataSource*>(m_preferredCANFD.data())
                                 : static_cast<KyDataSource*>(m_preferredCAN.data());
    const int device = channel + (preferred ? importDeviceOf(preferred) : 0);
    QThread* gui = QCoreApplication::instance()->thread();
    KyDataSource* source = takeSource(channel, fd);
    // Remembered for the failure path: a project source goes back to the free list, while a new
    // one is removed from m_newSources so that finish() does not add it.
    const bool taken = source != nullptr;
    if (!source) {
        KyDataSource* created;
        if (fd)
            created = new KyCANFDSource(nullptr, -1, m_project);
        else
            created = new KyCANSource(nullptr, -1, m_project);
        // This runs in the worker thread, to which a new QObject belongs at first. Only that
        // thread may hand it over to the GUI thread, where it is used later.
        created->moveToThread(gui);
        KyReference<KyDataSource> ref(created);
        // Keeps the new sources ordered by device number, whatever order the channels appear in:
        // with devices 1 and 3 present, device 2 goes between them.
        auto at = std::find_if(m_newSources.begin(), m_newSources.end(),
                               [device](const KyReference<KyDataSource>& s) { return importDeviceOf(s.data()) > device; });
        m_newSources.insert(at, ref);
        created->setObjectID(m_project->nextObjectID());
        created->setProperty("device", device);
        source = created;
    }
    KyReference<KyLogDataFile> file(new KyLogDataFile(m_project, m_session.data(), source, source->getObjectID()));
    file->moveToThread(gui);
    file->setProjectDirectory(m_project->getDirectory());
    file->setObjectID(m_project->nextObjectID());
    file->setSuffix(fd ? QStringLiteral("cfd") : QStringLiteral("clg"));

    KyReference<CANChannelContainer> container(new CANChannelContainer);
    container->fd = fd;
    container->file.setFileName(file->getPathAndFileName());
    if (!container->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logMessage(QStringLiteral("ERROR: failed to open %1 - %2")
                       .arg(container->file.fileName(), container->file.errorString()));
        // The channel's later frames are dropped; its source goes back.
        m_failedChannels.insert(channelKey(channel, fd));
        if (taken)
            (fd ? m_freeCANFD : m_freeCAN).prepend(KyReference<KyDataSource>(source));
        else
            m_newSources.removeAt(devicePosition(m_newSources, source));
        return nullptr;
    }
    container->stream.setDevice(&container->file);
    container->stream.setByteOrder(QDataStream::BigEndian);
    container->stream << (fd ? KyCANFDSource::LogMagic : KyCANSource::LogMagic)
                      << (fd ? QStringLiteral("Pelkora CAN FD log, imported from %1 - %2")
                             : QStringLiteral("Pelkora CAN log, imported from %1 - %2"))
                             .arg(m_foreignFormat, m_path);
    // Channels count from 0 in the import and from 1 in the log file and in messages.
    file->setBusChannel(channel + 1);
    m_logFiles.insert(channelKey(channel, fd), file);
    m_channels.insert(channelKey(channel, fd), container);
    return container.data();
}

void KyCANImportConverterThread::writeFrame(int channel, bool fd, KyData* frame)
{
    // A channel whose lines mix CAN and CAN FD frames gets one file of
    // each kind.
    const int key = channelKey(channel, fd);
    CANChannelContainer* c = m_channels.value(key).data();
    if (!c) {
        if (m_failedChannels.contains(key))
            return;
        // Counted before the log is opened, so a channel whose file cannot be opened counts as
        // well. The set goes on growing after the limit is passed, which gives finish() the full
        // number for its message.
        m_channelKeys.insert(key);
        if (m_channelKeys.size() > MaxChannelLogs) {
            // The import is refused in finish(); the rest of the file is only
            // read to count its channel logs.
            if (!m_tooManyChannels) {
                m_tooManyChannels = true;
                closeChannels();
            }
            return;
        }
        c = createContainer(channel, fd);
        if (!c)
            return;
    }
    const qint64 time = frame->getTimeStampInUs();
    // Frames at the time of the one before are written (loggers give many
    // frames one time stamp); an earlier one is dropped.
    if (time < c->lastFrameTime && !m_keepFramesOutOfOrder) {
        logMessage(QStringLiteral("ERROR: frame at %1 µs is earlier than the one before it at %2 µs on channel %3, "
                                  "dropped")
                       .arg(time)
                       .arg(c->lastFrameTime)
                       .arg(channel + 1));
        return;
    }
    if (time < c->lastFrameTime)
        c->outOfOrder = true;
    // Stays at the latest time when earlier frames are kept: after 500, 300 and 400 µs it is still
    // 500, so the last two both mark the log as out of order.
    c->lastFrameTime = std::max(c->lastFrameTime, time);
    c->clock->setCurrentTimeInUs(time);
    // Sets that are due are written before the frame and do not count it yet. A first frame at 2.5
    // s is thus preceded by sets at 1 s and 2 s.
    while (c->clock->elapsedInUs() >= c->nextStatisticsTime) {
        const qint64 total = c->rxCount + c->txCount;
        const qint64 messages = total - c->lastTotal;
        c->lastTotal = total;
        const qint64 t = c->nextStatisticsTime;
        // These figures are kept per channel and not per kind, so the CAN and the CAN FD log of
        // one channel show the same errors, overruns and bus load. Bus load is stored in
        // hundredths: 5000 is written as 50.
        if (m_useDriverStatistics) {
            const DriverStatistics s = m_driverStatistics.value(channel);
            c->errorCount = s.errors;
            c->overrunCount = s.overruns;
            if (fd)
                KyCANFDSource::createBusloadFrame(s.busLoad / 100, t)->save(c->stream, 0);
            else
                KyCANStatisticsMessage::createBusloadFrame(s.busLoad / 100, t)->save(c->stream, 0);
        }
        if (fd) {
            KyCANFDSource::createRxCountFrame(c->rxCount, t)->save(c->stream, 0);
            KyCANFDSource::createTxCountFrame(c->txCount, t)->save(c->stream, 0);
            KyCANFDSource::createErrorCountFrame(c->errorCount, t)->save(c->stream, 0);
            KyCANFDSource::createMsgPerSecondsFrame(messages, t)->save(c->stream, 0);
            KyCANFDSource::createOverrunCountFrame(c->overrunCount, t)->save(c->stream, 0);
        } else {
            KyCANStatisticsMessage::createRxCountFrame(c->rxCount, t)->save(c->stream, 0);
            KyCANStatisticsMessage::createTxCountFrame(c->txCount, t)->save(c->stream, 0);
            KyCANStatisticsMessage::createErrorCountFrame(c->errorCount, t)->save(c->stream, 0);
            KyCANStatisticsMessage::createMsgPerSecondsFrame(messages, t)->save(c->stream, 0);
            KyCANStatisticsMessage::createOverrunCountFrame(c->overrunCount, t)->save(c->stream, 0);
        }
        c->nextStatisticsTime += 1000000;
        // A silent stretch gets the set of its first second and one at its
        // last whole second, not one per second: a frame hours (or, in a
        // damaged file, years) later must not make the import write millions
        // of sets that all say the same.
        const qint64 elapsed = c->clock->elapsedInUs();
        // With a frame at 10.4 s after the set at 1 s, the next set would be due at 2 s. The
        // distance of 8.4 s moves it to 10 s, and the one after that is due at 11 s.
        if (elapsed - c->nextStatisticsTime >= 2000000)
            c->nextStatisticsTime = elapsed / 1000000 * 1000000;
    }
    const uint flags = fd ? static_cast<KyCANFDFrameData*>(frame)->getFlags()
                          : static_cast<KyCANFrameData*>(frame)->getFlags();
    if (!m_useDriverStatistics) {
        // Bit 0x200 lies within 0xff00, so a frame that carries it raises both counters. Such
        // frames also count as sent or received below.
        if (flags & 0xff00)
            ++c->errorCount;
        if (flags & 0x200)
            ++c->overrunCount;
    }
    if (flags & 0x40)
        ++c->txCount;
    else
        ++c->rxCount;
    c->write(frame);
}

void KyCANImportConverterThread::setDriverStatistics(int channel, int busLoad, qint64 errors, qint64 overruns)
{
    // Switches the whole import over: from now on no channel counts errors and overruns from frame
    // flags, and the next set of a log takes over the figures stored here.
    m_useDriverStatistics = true;
    m_driverStatistics.insert(channel, DriverStatistics{busLoad, errors, overruns});
}

void KyCANImportConverterThread::runWithDialog(const QString& label)
{
    QProgressDialog dialog(label, QStringLiteral("Abort Import"), 0, 100, QApplication::activeWindow());
    dialog.setWindowModality(Qt::WindowModal);
    // By default the dialog would reset and close itself at 100 percent, before the logs are
    // closed and sorted. It is to stay until importFinished.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    connect(this, &KyCANImportConverterThread::progress, &dialog, &QProgressDialog::setValue);
    connect(this, &KyCANImportConverterThread::importFinished, &dialog, &QProgressDialog::close);
    // Closing a QProgressDialog emits canceled too, so abort() also runs after a complete import,
    // when the reading is already over.
    connect(&dialog, &QProgressDialog::canceled, this, &KyCANImportConverterThread::abort, Qt::DirectConnection);
    // Started before the dialog's event loop. A worker that ends very quickly does no harm, as its
    // signals are queued for the GUI thread and close the dialog once exec() processes events.
    start();
    KyDialogRunner::exec(&dialog);
    // importFinished is emitted from within run(), so the thread may still be running here;
    // finish() needs it ended. finish() follows an abort as well, so logs written until then are
    // kept.
    wait();
    finish();
}

void KyCANImportConverterThread::finish()
{
    if (m_tooManyChannels) {
        for (const KyReference<KyLogDataFile>& file : qAsConst(m_logFiles))
            QFile::remove(file->getPathAndFileName());
        // rmdir() removes only an empty directory, so the logs have to be deleted first.
        if (m_madeSessionDirectory)
            QDir(m_project->getRecordDirectory()).rmdir(m_session->getSessionSubDirectory());
        logMessage(QStringLiteral("ERROR: nothing imported from %1: it has %2 channel logs (CAN and CAN FD), "
                                  "an import makes at most %3")
                       .arg(m_path)
                       .arg(m_channelKeys.size())
                       .arg(MaxChannelLogs));
        return;
    }
    if (m_logFiles.isEmpty()) {
        // The directory made for a new session goes again (it holds no file:
        // no channel's log data file was created).
        if (m_madeSessionDirectory)
            QDir(m_project->getRecordDirectory()).rmdir(m_session->getSessionSubDirectory());
        logMessage(QStringLiteral("Nothing imported from %1: no frame read").arg(m_path));
        return;
    }
    // Only a session made for this import takes the date of the log; an existing one keeps its
    // start.
    if (m_newSession)
        m_session->setStartDateTime(m_logDate);
    // Each step once for all sources and all logs: adding them one by one
    // made every log data file of the project hear of every new source.
    QList<KyDataSource*> sources;
    for (const KyReference<KyDataSource>& s : qAsConst(m_newSources))
        sources.append(s.data());
    // The sources join the project before the logs that refer to them are inserted into the
    // session.
    m_project->addDataSources(sources);
    QList<KyLogDataFile*> files;
    for (const KyReference<KyLogDataFile>& file : qAsConst(m_logFiles))
        files.append(file.data());
    m_session->insertLogFiles(m_logFileBase, files);
    // A negative end time means that none is known, and the session's end is left alone.
    if (m_endTime >= 0)
        m_session->updateEndTimeInUs(m_endTime);
    // An object ID shows that the session is already part of the project and only needs setting up
    // again. A session without one gets its ID before it is added.
    if (m_session->isObjectIDSet()) {
        m_session->setup();
    } else {
        m_session->setObjectID(m_project->nextObjectID());
        m_project->addNewSession(m_session);
    }
}

KyCANCsvImportConverterThread::KyCANCsvImportConverterThread(KyProject* project, const QString& path,
                                                             KySession* session, KySource* source)
    : KyCANImportConverterThread(project, path, session, source, QStringLiteral("Vector ASCII log"))
{
}

void KyCANCsvImportConverterThread::run()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("Failed to open file %1 - %2").arg(m_path, file.errorString()));
        // Each way out of run() has to emit this, or the progress dialog would stay open. finish()
        // then finds no logs and reports that nothing was imported.
        emit importFinished();
        return;
    }
    KyCANAscReader reader([this](const QString& text) { logMessage(text); });
    // The reader calls back in this thread, so a frame is written before the next one is parsed.
    reader.read(
        file, file.size(), m_running,
        [this](int channel, bool fd, KyData* frame) { writeFrame(channel, fd, frame); },
        [this](int percent) { emit progress(percent); });
    // Date and end time are asked for after reading, since the reader gathers them from the log.
    setLogDate(reader.logDate());
    setEndTime(reader.lastRelativeTime());
    // Must come before importFinished, so that the logs are complete and in order when the dialog
    // closes.
    closeChannels();
    emit importFinished();
}
