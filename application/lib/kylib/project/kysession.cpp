/*
 * Manages one recorded session from the naming of its directory through recording, playback,
 * cropping and cloning to repair after an interrupted record. The data sources read and write the
 * log data; the session gives them KyLogDataFile objects, keeps those in a list and tracks start,
 * length and crop range in microseconds. startRecord creates the directory, the files and a marker
 * file, after which a one-second timer rewrites the metadata until stop or breakRecord ends the
 * record and removes the marker. A marker still on disk makes checkSessionIntegrity run
 * recoverLogFiles. State is stored twice: save and load use the project file, saveSessionMetadata
 * the session directory.
 */
#include "kysession.h"

#include "kybookmark.h"
#include "kydatasource.h"
#include "kydialogprovider.h"
#include "kyliblog.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysessionmetadatafile.h"
#include "kysessionpaths.h"
#include "kysessionqmlproxy.h"
#include "kysystemutil.h"
#include "kytimerbase.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <atomic>
#include <chrono>
#include <functional>

namespace {

// Marker animation of recording sessions; shared by all sessions, GUI thread.
int g_recordMarkerCounter = 0;
// Numbers the sessions from 1 in order of construction. getDisplayText falls back on this number
// when a session has no valid start time.
std::atomic<int> g_sessionSerial{0};

// Sources of other kinds drop out, because dynamicCast gives a null reference for them. The result
// is a separate list, so callers can remove sources from the project while they iterate over it.
QList<KyReference<KyDataSource>> dataSources(KyProject* project)
{
    QList<KyReference<KyDataSource>> out;
    if (!project)
        return out;
    const QList<KyReference<KySource>> sources = project->getDataSourceList();
    for (const KyReference<KySource>& s : sources) {
        KyReference<KyDataSource> ds = s.dynamicCast<KyDataSource>();
        if (ds)
            out.append(ds);
    }
    return out;
}

// Each source is told to stop before the first wait begins, so a source that takes long to become
// idle does not delay the stop request to the others.
void stopAndWaitForAll(const QList<KyReference<KyDataSource>>& sources)
{
    for (const KyReference<KyDataSource>& s : sources)
        s->stop();
    for (const KyReference<KyDataSource>& s : sources)
        s->waitForIdle();
}

// Saves the project file when the project offers it.
void saveProject(KyProject* project)
{
    // The call goes by name through the meta-object, so it takes effect only if saveProject() is a
    // slot or invokable method; otherwise nothing happens and nothing is logged. The direct
    // connection runs it on the calling thread and returns when it is done.
    if (project && project->metaObject()->indexOfMethod("saveProject()") >= 0)
        QMetaObject::invokeMethod(project, "saveProject", Qt::DirectConnection);
}

// An invalid dateTime does not prevent the write: Qt then gives 0 for year, month and day and -1
// for the time parts.
void setDateTimeAttributes(QDomElement& element, const QDateTime& dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    element.setAttribute(QStringLiteral("year"), date.year());
    element.setAttribute(QStringLiteral("month"), date.month());
    element.setAttribute(QStringLiteral("day"), date.day());
    element.setAttribute(QStringLiteral("hour"), time.hour());
    element.setAttribute(QStringLiteral("minute"), time.minute());
    element.setAttribute(QStringLiteral("second"), time.second());
    element.setAttribute(QStringLiteral("msec"), time.msec());
}

bool removeInside(const QString& base, const QString& path)
{
    // The location test comes first, so a path outside base never reaches QFile::remove(). False
    // covers both a refused path and a failed deletion; the callers here ignore it, since the file
    // may well not exist.
    return KySessionPaths::isInside(base, path) && QFile::remove(path);
}

// A file of the session itself (metadata, its backup, the record marker):
// below the record directory and not a symbolic link, which could make a
// write land in another session's or an outside file. Logs on the project
// when refused.
bool isOwnSessionFile(KyProject* project, const QString& path)
{
    // isSymLink() is false for a path that does not exist yet, so the link test does not stand in
    // the way of the first write of a file. A dangling link is still recognised as a link and
    // refused.
    if (KySessionPaths::isInside(project->getRecordDirectory(), path) && !QFileInfo(path).isSymLink())
        return true;
    project->logMessage(QStringLiteral("ERROR: session file refused, not a plain file inside the session directory: ")
                        + path);
    return false;
}

// Longest time a session file may name: 100 years in us. Larger values
// (or any below -MaxSessionTime) come from a damaged or crafted file and
// would overflow the time arithmetic.
constexpr qint64 MaxSessionTimeInUs = qint64(100) * 366 * 24 * 3600 * 1000000;

// The limit is about 3.16e15 and qint64 holds about 9.2e18, so the difference of two accepted
// values cannot overflow. loadBookmarksFromSessionMetaData subtracts such values. A length of -1,
// its default for a missing attribute, passes as well.
bool isSessionTime(qint64 t)
{
    return t >= -MaxSessionTimeInUs && t <= MaxSessionTimeInUs;
}

// Stores value in field and sets needSaving; false (nothing changed) when
// field already holds value.
bool storeText(QString& field, const QString& value, bool& needSaving)
{
    if (value == field)
        return false;
    field = value;
    needSaving = true;
    return true;
}

// Also handed to firstFilePerSource as its warning function, so the signature has to match
// std::function<QString(const QString&)>.
QString repeatedWarning(const QString& source)
{
    return QStringLiteral("WARNING: ") + source + QStringLiteral(" repeated - check session configuration");
}

// True when source is in handled: a session has one log file per source, so
// a repeated one is skipped with a warning logged on session.
bool isRepeatedSource(KySession* session, const QSet<quint64>& handled, KyDataSource* source)
{
    // Only looks the id up. The caller inserts it, which breakRecord does after the source has
    // switched its file successfully.
    if (!handled.contains(source->getObjectID()))
        return false;
    session->logMessage(repeatedWarning(source->getDisplayText()));
    return true;
}

// The log files that have a source, the first one per source in list order;
// a later file of a source already listed is skipped and warning(source's
// display text) is logged on session (a session has one log file per source).
QList<QPair<KyLogDataFile*, KyReference<KyDataSource>>>
firstFilePerSource(KySession* session, const QList<KyReference<KyLogDataFile>>& files,
                   const std::function<QString(const QString&)>& warning)
{
    QList<QPair<KyLogDataFile*, KyReference<KyDataSource>>> out;
    // Sources are compared by object id. For files of the sources 7, 9 and 7 the result holds the
    // first two files, and the third one gives a warning. The pairs carry the file as a plain
    // pointer, so the files must stay referenced by the caller's list while the result is in use.
    QSet<quint64> handled;
    for (const KyReference<KyLogDataFile>& f : files) {
        KyReference<KyDataSource> s = f->getSource();
        if (!s)
            continue;
        if (handled.contains(s->getObjectID())) {
            session->logMessage(warning(s->getDisplayText()));
            continue;
        }
        handled.insert(s->getObjectID());
        out.append(qMakePair(f.data(), s));
    }
    return out;
}

} // namespace

KySession::KySession(KyReference<KyTimerBase> recordTimer)
    : m_recordTimer(recordTimer)
    , m_serial(++g_sessionSerial)
{
    // One reading of the wall clock gives the start and its sub-second part
    // (the monotonic clock's microseconds have nothing to do with the date).
    const qint64 nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // A reading of 1700000000123456 us gives a date from 1700000000123 ms and m_startUSecs =
    // 123456. The microsecond part therefore contains the milliseconds of the date as well and
    // must not be added to them.
    m_startDateTime = QDateTime::fromMSecsSinceEpoch(nowUs / 1000);
    m_utcStartDateTime = m_startDateTime.toUTC();
    m_startUSecs = static_cast<unsigned int>(nowUs % 1000000);
    setDragEnabled(true);
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("displayName"),
                                         QStringLiteral("Name"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("shortName"),
                                         QStringLiteral("Short name"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment"), 0, 100, 1));
}

KySession::~KySession() = default;

// ---------------------------------------------------------------------------
// Log-data files

void KySession::addLogFile(KyLogDataFile* file)
{
    insertLogFile(m_logFiles.size(), file);
}

void KySession::insertLogFile(int index, KyLogDataFile* file)
{
    insertLogFiles(index, {file});
}

void KySession::insertLogFiles(int index, const QList<KyLogDataFile*>& files)
{
    // An index outside the list means append. Null entries are skipped, and if nothing else was
    // passed the session is neither marked for saving nor announced as changed. Inserting X and Y
    // at index 1 of A, B, C gives A, X, Y, B, C.
    if (index < 0 || index > m_logFiles.size())
        index = m_logFiles.size();
    QList<KyReference<KyLogDataFile>> added;
    for (KyLogDataFile* file : files) {
        if (!file)
            continue;
        added.append(KyReference<KyLogDataFile>(file));
        // A file can reach this point with its signal already connected. The unique connection
        // keeps the deletion question in onLogDataFileDeleted from being asked twice.
        connect(file, &KyComponent::deleteComponent, this, &KySession::onLogDataFileDeleted, Qt::UniqueConnection);
    }
    if (added.isEmpty())
        return;
    m_logFiles = m_logFiles.mid(0, index) + added + m_logFiles.mid(index);
    m_needSaving = true;
    emit update(this);
}

void KySession::setStartDateTime(const QDateTime& dateTime)
{
    // The three start fields have to stay in step, so they are set together. QDateTime holds
    // milliseconds only: 250 ms gives m_startUSecs = 250000. An invalid dateTime leaves an invalid
    // UTC time and 0.
    m_startDateTime = dateTime;
    m_utcStartDateTime = dateTime.isValid() ? dateTime.toUTC() : QDateTime();
    m_startUSecs = dateTime.isValid() ? static_cast<unsigned int>(dateTime.time().msec()) * 1000 : 0;
}

// Used while a record or a clone is being built. Unlike insertLogFiles it neither emits update nor
// sets m_needSaving, because the session is not complete at this point. The project must not be
// null; a null source is entered with the id 0.
KyReference<KyLogDataFile> KySession::addNewLogDataFile(KyProject* project, KyDataSource* source)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(project, this, source, source ? source->getObjectID() : 0));
    file->setObjectID(project->nextObjectID());
    file->setProjectDirectory(project->getRecordDirectory());
    m_logFiles.append(file);
    connect(file.data(), &KyComponent::deleteComponent, this, &KySession::onLogDataFileDeleted);
    return file;
}

bool KySession::hasSource(KyDataSource* source) const
{
    for (const KyReference<KyLogDataFile>& f : m_logFiles) {
        // A null source matches a file whose own source is gone, so hasSource(nullptr) tells
        // whether such a file is in the list.
        if (f->getSource().data() == source)
            return true;
    }
    return false;
}

void KySession::setup()
{
    // Each file is set up before the sizes are added up. Called again after a record has ended,
    // because the files have their final content only then.
    for (const KyReference<KyLogDataFile>& f : m_logFiles)
        f->setup();
    computeTotalSessionSize();
}

KyReference<KyLogDataFile> KySession::getLogFile(int index) const
{
    // An index outside the list gives a null reference, which the caller has to test.
    if (index < 0 || index >= m_logFiles.size())
        return {};
    return m_logFiles.at(index);
}

qint64 KySession::getElapsedTimeInUs(KyTimerBase* clock) const
{
    // m_recordStartOffset depends on what the session does: startRecord stores the reading of the
    // record timer, startPlayback stores getStartTimeOffsetInUs(). The clock passed in must be the
    // one that belongs to the current use, otherwise the difference means nothing.
    return clock->elapsedInUs() - m_recordStartOffset;
}

qint64 KySession::getElapsedTimeInMs(KyTimerBase* clock) const
{
    return clock->elapsedInMs() - m_recordStartOffset / 1000;
}

// ---------------------------------------------------------------------------
// Directory

QString KySession::makeSessionSubDirectory(const QDir& recordDirectory, KyProject* project)
{
    // An ordinary session started at 14:07:09 gets "session_<date>_140709", and its second clone
    // "cloned-sessions/session_<date>_140709_2". The other layout replaces the prefix by the
    // display name and appends the short name, each only if it is not empty. Spaces are replaced
    // in the members themselves, so the session keeps the underscores in its names afterwards.
    QString prefix = QStringLiteral("session_");
    QString suffix;
    if (project->getMolvaneSessionLayout()) {
        if (!m_displayName.isEmpty()) {
            m_displayName.replace(QLatin1Char(' '), QLatin1Char('_'));
            prefix = KySessionPaths::toDirectoryNamePart(m_displayName) + QLatin1Char('_');
        }
        if (!m_shortName.isEmpty()) {
            m_shortName.replace(QLatin1Char(' '), QLatin1Char('_'));
            suffix = QLatin1Char('_') + KySessionPaths::toDirectoryNamePart(m_shortName);
        }
    }
    const QString dateText = m_startDateTime.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    if (!isCloned())
        return prefix + dateText + suffix;
    QString name;
    // Searches for the first free number and leaves it in m_cloneCount. With "_1" and "_2" taken,
    // a count of 1 ends at 3. After 1000 taken names the last one tried is returned although it
    // exists; both callers test for that and refuse.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        name = QStringLiteral("cloned-sessions/") + prefix + dateText + suffix + QLatin1Char('_')
            + QString::number(m_cloneCount);
        // The session's own directory does not count as taken (a rename to
        // the same name is then a no-op).
        if (name == m_subDirectory || !recordDirectory.exists(name))
            break;
        ++m_cloneCount;
    }
    return name;
}

QString KySession::sessionDirectoryPath(KyProject* project) const
{
    // With an empty m_subDirectory this is the record directory itself, where no session file
    // belongs. saveSessionMetadata, removeRecordStateFile and checkSessionIntegrity therefore test
    // m_subDirectory before they use the path.
    return project->getRecordDirectory() + QLatin1Char('/') + m_subDirectory;
}

bool KySession::createSessionSubDirectory(KyProject* project)
{
    const QDir recordDirectory(project->getRecordDirectory());
    m_subDirectory = makeSessionSubDirectory(recordDirectory, project);
    if (!isCloned() && recordDirectory.exists(m_subDirectory)) {
        // Directories are named by the start second; a record started in the
        // same second as the previous one (a trigger restarting it, a break)
        // gets "_2", "_3", ... instead of failing and losing its data.
        const QString base = m_subDirectory;
        // Clones do not come here, as makeSessionSubDirectory has already searched for a free
        // number for them. The loop tries the endings "_2" to "_999".
        for (int n = 2; n < 1000 && recordDirectory.exists(m_subDirectory); ++n)
            m_subDirectory = base + QLatin1Char('_') + QString::number(n);
    }
    // Reached with an existing directory only when the numbers have run out. Refusing here keeps
    // two sessions from sharing one directory and overwriting each other's metadata.
    if (recordDirectory.exists(m_subDirectory)) {
        project->logMessage(QStringLiteral("FATAL: failed to create session directory, path already exists: ")
                            + m_subDirectory);
        return false;
    }
    // The location is tested before mkpath(), so nothing is created for a refused path. mkpath()
    // also creates the "cloned-sessions" level when the first clone needs it.
    if (!KySessionPaths::isInside(recordDirectory.path(), sessionDirectoryPath(project))
        || !recordDirectory.mkpath(m_subDirectory)) {
        project->logMessage(QStringLiteral("FATAL: failed to create session directory: ") + m_subDirectory);
        return false;
    }
    return true;
}

bool KySession::renameSessionSubDirectory(KyProject* project)
{
    // A session without a directory has nothing to rename, and the sources of a running record are
    // still writing into theirs.
    if (m_subDirectory.isEmpty() || m_recording)
        return false;
    const QDir recordDirectory(project->getRecordDirectory());
    const QString oldName = m_subDirectory;
    // makeSessionSubDirectory may advance m_cloneCount while it looks for a free name. Each
    // failure below puts the old count back, so that the count goes on matching the directory that
    // was kept.
    const int oldCloneCount = m_cloneCount;
    const QString newName = makeSessionSubDirectory(recordDirectory, project);
    if (newName == oldName)
        return true;
    if (recordDirectory.exists(newName)) {
        m_cloneCount = oldCloneCount;
        project->logMessage(QStringLiteral("FATAL: failed to rename session directory, path already exists: ")
                            + newName);
        return false;
    }
    // Stopping the sources would cut into a record or playback of another
    // session (and closing this one's record would overwrite its length).
    if (project->getCurrentState() != KyProject::Idle) {
        m_cloneCount = oldCloneCount;
        project->logMessage(
            QStringLiteral("FATAL: failed to rename session directory, operation failed: project is not idle"));
        return false;
    }
    const QString from = recordDirectory.path() + QLatin1Char('/') + oldName;
    const QString to = recordDirectory.path() + QLatin1Char('/') + newName;
    if (!KySessionPaths::isInside(recordDirectory.path(), from) || !KySessionPaths::isInside(recordDirectory.path(), to)) {
        m_cloneCount = oldCloneCount;
        project->logMessage(
            QStringLiteral("FATAL: failed to rename session directory, operation failed: path outside the record directory"));
        return false;
    }
    // The project is idle here, so stop() leaves the recorded length alone. The sources then close
    // their log files, because Windows refuses to rename a directory while files in it are open.
    stop(project);
    for (const KyReference<KyDataSource>& s : dataSources(project))
        s->closeLogFile();
    // QDir::rename() does not create missing parents, so the level above the new directory has to
    // exist first.
    const QString parent = QFileInfo(to).absolutePath();
    QDir().mkpath(parent);
    if (!QDir().rename(from, to)) {
        m_cloneCount = oldCloneCount;
        project->logMessage(QStringLiteral("FATAL: failed to rename session directory, operation failed: ")
                            + QStringLiteral("cannot rename ") + oldName + QStringLiteral(" to ") + newName);
        return false;
    }
    // The member changes only after the rename on disk has succeeded. Until then the paths built
    // from it still lead to the old directory.
    m_subDirectory = newName;
    m_needSaving = true;
    emit update(this);
    return true;
}

// ---------------------------------------------------------------------------
// Record

qint64 KySession::getRecordTimeInUs(KyProject* project, qint64 t) const
{
    // Turns a record timer reading t into a position in this session. Take a timer start s of
    // 2000000, a pre-trigger p of 500000 and t = 15000000. With a session start r of 10000000,
    // which is past s + p, the result is 5500000: 5 s of record plus 0.5 s of pre-trigger data.
    // With r = 2300000 the full pre-trigger time had not passed yet, so the position counts from s
    // and is 13000000.
    const qint64 s = project->getRecordTimerStartOffsetInUs();
    const qint64 p = qint64(project->getPreTriggerTime()) * 1000;
    const qint64 r = m_recordStartOffset;
    if (r > s + p)
        return t + p - r;
    return t - s;
}

void KySession::setStatusText(const QString& text)
{
    // Emits nothing. The callers emit update themselves once their other changes are made, so that
    // views do not read a half-changed session.
    m_statusText = text;
}

bool KySession::startRecord(KyProject* project, const QString& displayName, const QString& shortName)
{
    const QList<KyReference<KyDataSource>> sources = dataSources(project);
    // Read once and passed to each source, so that all log files of the session share the same
    // zero point.
    m_recordStartOffset = m_recordTimer->elapsedInUs();
    // Names passed in replace the present ones only if they are not empty. This has to happen
    // before the directory is created, since its name can contain them.
    if (!displayName.isEmpty())
        m_displayName = displayName;
    if (!shortName.isEmpty())
        m_shortName = shortName;
    if (!createSessionSubDirectory(project))
        return false;

    bool any = false;
    bool ok = false;
    for (const KyReference<KyDataSource>& s : sources) {
        if (s->isDisabled() || !s->isRecordable())
            continue;
        any = true;
        const KyReference<KyLogDataFile> file = addNewLogDataFile(project, s.data());
        // Starting is all or nothing: the first source that fails ends the loop, and the cleanup
        // below undoes the sources already started.
        ok = s->record(file.data(), m_recordStartOffset);
        if (!ok) {
            qWarning() << "Failed to start record on source: " << s->getObjectText();
            break;
        }
    }
    // any stays false when no source is enabled and recordable, so a record that would contain
    // nothing counts as a failure.
    bool success = any && ok;
    if (success) {
        // The marker file is part of a successful start. Without it, a record cut off by a crash
        // would not be recognised by checkSessionIntegrity through the marker.
        if (createRecordStateFile(project))
            setStatusText(QStringLiteral("Recording"));
        else
            success = false;
    }
    if (!success) {
        // The sources have to be idle before the files are removed, otherwise they could still be
        // writing to them.
        stopAndWaitForAll(sources);
        for (const KyReference<KyLogDataFile>& f : m_logFiles)
            f->remove();
        // A session whose start failed is not recording: no recording flag
        // and no metadata timer writing into the directory of a record that
        // never began.
        emit update(this);
        return false;
    }
    // Set before the timer starts, because saveSessionMetadata writes the recording attributes
    // only while this flag is set.
    m_recording = true;
    emit update(this);
    startUpdateSessionMetaDataTimer(project);
    return true;
}

void KySession::closeRecord(KyProject* project, qint64 t)
{
    // The length can be stored only while the project is still in the Recording state; see
    // saveSessionRecordTime. The comment text of the session is replaced by the project's
    // start/stop reason.
    saveSessionRecordTime(project, t);
    setCommentText(project->getRecordStartStopReason());
}

// Ends the record in this session and, if next is given, lets it go on there without stopping the
// sources. A null next ends this session with no successor. Works only while the project is
// recording.
bool KySession::breakRecord(KyProject* project, KySession* next)
{
    if (project->getCurrentState() != KyProject::Recording)
        return false;
    const QList<KyReference<KyDataSource>> sources = dataSources(project);
    // One reading serves as the end of this session and the start of the next for all sources, so
    // the two sessions meet at the same instant.
    const qint64 t = m_recordTimer->elapsedInUs();
    qCDebug(kyLib) << "New session" << next;
    // The new directory comes before the first source is switched, so that a failure here leaves
    // the running record as it was.
    if (next && !next->createSessionSubDirectory(project))
        return false;

    QSet<quint64> handled;
    bool any = false;
    bool ok = false;
    for (const KyReference<KyDataSource>& s : sources) {
        if (s->isDisabled() || !s->isRecordable())
            continue;
        if (isRepeatedSource(this, handled, s.data()))
            continue;
        any = true;
        KyReference<KyLogDataFile> nextFile;
        if (next)
            nextFile = next->addNewLogDataFile(project, s.data());
        // nextFile stays a null reference when there is no next session. The id is entered as
        // handled only after success.
        ok = s->breakRecord(nextFile.data(), t);
        if (!ok)
            break;
        handled.insert(s->getObjectID());
    }
    if (!any || !ok)
        return false;

    // Stopping the timer also clears m_recording, so the metadata written below no longer
    // describes a running record. closeRecord must come before saveSessionMetadata, which writes
    // the length and comment it sets. The marker goes last: if the program ends earlier, the
    // session is still found for recovery.
    stopSessionMetaDataTimer();
    closeRecord(project, t);
    saveSessionMetadata(project);
    removeRecordStateFile(project);

    if (!next) {
        setup();
        m_needSaving = true;
        setStatusText(QString());
        emit update(this);
        return true;
    }
    // File setup and size follow one second later, while the sources are already writing to the
    // next session. With this as the context object, the call is dropped if the session is
    // destroyed before that.
    QTimer::singleShot(1000, this, [this]() {
        setup();
        emit update(this);
    });
    m_needSaving = true;
    setStatusText(QString());
    emit update(this);
    // The next session gets its marker before it counts as recording, as in startRecord. Its start
    // offset is t, the end of this session, and the metadata timer starts after m_recording is
    // set.
    if (!next->createRecordStateFile(project))
        return false;
    next->m_recordStartOffset = t;
    next->setStatusText(QStringLiteral("Recording"));
    emit next->update(next);
    next->m_recording = true;
    next->startUpdateSessionMetaDataTimer(project);
    emit next->update(next);
    return true;
}

// Ends a record as well as a playback and returns the time in microseconds since
// m_recordStartOffset. Which clock that is measured on depends on the project state, so the
// project must leave Recording only after this call.
qint64 KySession::stop(KyProject* project)
{
    // The timer goes before the wait for the sources, so that it cannot write metadata of a
    // running record while they wind down. This also clears m_recording.
    stopSessionMetaDataTimer();
    stopAndWaitForAll(dataSources(project));
    setStatusText(QString());
    qint64 t;
    if (project->getCurrentState() == KyProject::Recording) {
        t = m_recordTimer->elapsedInUs();
        saveSessionRecordTime(project, t);
        // Runs backwards because entries are removed: the indexes still to be visited do not
        // shift. A file that was never created belongs to a source that delivered nothing, and
        // would otherwise stay as an entry without data.
        for (int i = m_logFiles.size() - 1; i >= 0; --i) {
            const KyReference<KyLogDataFile> f = m_logFiles.at(i);
            if (!f->fileExists()) {
                const KyReference<KyDataSource> src = f->getSource();
                logMessage(QStringLiteral("No data logged for ")
                           + (src ? src->getObjectText() : f->getDataSourceText()));
                m_logFiles.removeAt(i);
            }
        }
        setCommentText(project->getRecordStartStopReason());
        // Length, file list and comment have their final values here. The marker is removed only
        // after the metadata has been written, so an interruption in between still leads to a
        // recovery.
        saveSessionMetadata(project);
        removeRecordStateFile(project);
        setup();
        m_needSaving = true;
    } else {
        t = project->getPlaybackTimer()->elapsedInUs();
    }
    emit update(this);
    return t - m_recordStartOffset;
}

// ---------------------------------------------------------------------------
// Playback, seek, search

bool KySession::startPlayback(KyProject* project)
{
    // Success means that at least one source plays; the sources that fail are only reported.
    // m_playPosition comes from seekToPosition and already contains the start offset of the
    // session.
    if (m_logFiles.isEmpty()) {
        logMessage(QStringLiteral("No log files in session, project may be corrupted"));
        return false;
    }
    const KyReference<KyTimerBase> timer = project->getPlaybackTimer();
    qCDebug(kyLib) << " Play from: " << m_playPosition;
    // The clock starts ahead of the play position, by a distance that grows with the speed. For a
    // position of 3000000 it is set to 2950000 at factor 1 and to 2900000 at factor 2, which is 50
    // ms of real time in both cases.
    timer->setTimeOffsetInUs(m_playPosition - qint64(project->getPlaybackFactor() * 50000));
    m_recordStartOffset = getStartTimeOffsetInUs();
    int started = 0;
    const auto alreadyPlaying = [](const QString& source) {
        return QStringLiteral("WARNING: Playback already started on: ") + source
               + QStringLiteral(" - check session configuration");
    };
    for (const auto& fs : firstFilePerSource(this, m_logFiles, alreadyPlaying)) {
        if (fs.second->play(static_cast<KyDataSource::PlaybackMode>(project->getPlaybackMode()), timer.data(),
                            fs.first))
            ++started;
        else
            qWarning() << "Failed to start playback on source: " << fs.second->getObjectText();
    }
    if (started == 0) {
        // Nothing plays: saying "Playing" would leave the project waiting
        // for a playback that never ends.
        logMessage(QStringLiteral("ERROR: failed to start playback on any source"));
        return false;
    }
    setStatusText(QStringLiteral("Playing"));
    emit update(this);
    return true;
}

bool KySession::seekToPosition(KyProject* project, qint64 positionInUs)
{
    if (m_logFiles.isEmpty()) {
        logMessage(QStringLiteral("No log files in session, project may be corrupted"));
        return false;
    }
    // Positions count from the start of the visible range, and both ends are allowed. m_length is
    // the cropped length if there is a crop.
    if (positionInUs < 0 || positionInUs > m_length)
        return false;
    // The sources work with positions in the full record. With a start offset of 2000000, position
    // 500000 becomes 2500000. The result is kept for the next startPlayback.
    const qint64 target = positionInUs + getStartTimeOffsetInUs();
    m_playPosition = target;
    // Starts with all data sources of the project and loses those that have a file in this
    // session, even if their seek failed. Those left over have nothing to show here and are
    // stopped, so that they do not go on with another session.
    QList<KyReference<KyDataSource>> rest = dataSources(project);
    for (const auto& fs : firstFilePerSource(this, m_logFiles, repeatedWarning)) {
        KyDataSource* s = fs.second.data();
        if (!s->seekToPosition(fs.first, target))
            qWarning() << "Failed to start seek to position on source: " << s->getObjectText();
        for (int i = rest.size() - 1; i >= 0; --i) {
            if (rest.at(i).data() == s)
                rest.removeAt(i);
        }
    }
    for (const KyReference<KyDataSource>& s : rest) {
        s->stop();
        s->waitForIdle();
    }
    return true;
}

bool KySession::startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                            KyProject* project, const QString& text)
{
    Q_UNUSED(project)
    if (m_logFiles.isEmpty()) {
        logMessage(QStringLiteral("No log files in session, project may be corrupted"));
        return false;
    }
    if (text.isEmpty()) {
        logMessage(QStringLiteral("Empty search string"));
        return false;
    }
    // Stricter than startPlayback: the first source that cannot search makes the whole call fail,
    // and the status text is then not set.
    for (const auto& fs : firstFilePerSource(this, m_logFiles, repeatedWarning)) {
        if (!fs.second->startSearch(type, triggerOnConditionStateChange, fs.first, text)) {
            qWarning() << "Failed to start a search on source: " << fs.second->getObjectText();
            return false;
        }
    }
    setStatusText(QStringLiteral("Searching"));
    emit update(this);
    return true;
}

// ---------------------------------------------------------------------------
// Times

void KySession::setEndTimeInUs(qint64 timeInUs)
{
    // Sets the visible and the recorded length together and leaves the crop fields alone, so it
    // suits a session without a crop, such as a new record or a clone.
    m_length = timeInUs;
    m_recordedLength = timeInUs;
}

void KySession::updateEndTimeInUs(qint64 t)
{
    // The recorded length only grows here. A crop that ended exactly at the old end follows the
    // new one: for 10 s recorded, a crop from 4 s to 10 s and t = 12 s, the crop becomes 4 s to 12
    // s and the length 8 s. A crop that ended earlier keeps its range and length.
    if (m_recordedLength >= t)
        return;
    const qint64 oldRecorded = m_recordedLength;
    m_recordedLength = t;
    if (!isCropped()) {
        m_length = t;
    } else if (m_cropEnd == oldRecorded) {
        m_cropEnd = t;
        m_length = m_cropEnd - m_cropStart;
    }
    emit update(this);
}

void KySession::setRecordingState(qint64 recordStartOffsetInUs)
{
    // Changes the offset and the text only. m_recording and the metadata timer are not touched, so
    // the session does not write metadata because of this call.
    m_recordStartOffset = recordStartOffsetInUs;
    setStatusText(QStringLiteral("Recording"));
    emit update(this);
}

bool KySession::cropSession(qint64 start, qint64 end)
{
    qint64 newStart;
    qint64 newEnd;
    if (!isCropped()) {
        // A value of -1 stands for "leave this end as it is", which without a crop is 0 or the
        // recorded length.
        newStart = start == -1 ? 0 : start;
        newEnd = end == -1 ? m_recordedLength : end;
    } else {
        newStart = start == -1 ? m_cropStart : m_cropStart + start;
        newEnd = end == -1 ? m_cropEnd : end + newStart;
    }
    // Keep the range on the recorded data.
    newStart = qBound<qint64>(0, newStart, m_recordedLength);
    // Both ends are limited to the recorded data before they are compared. In an uncropped 10 s
    // session, 8 s to 15 s becomes 8 s to 10 s with a length of 2 s, while 12 s to 15 s ends as 10
    // s to 10 s and is refused. A refusal leaves the old crop in place.
    newEnd = qBound<qint64>(0, newEnd, m_recordedLength);
    if (newEnd <= newStart) {
        logMessage(QStringLiteral("WARNING: crop range refused, start is not before end: %1 - %2").arg(start).arg(end));
        return false;
    }
    m_cropStart = newStart;
    m_cropEnd = newEnd;
    m_needSaving = true;
    m_length = m_cropEnd - m_cropStart;
    emit update(this);
    return true;
}

void KySession::resetCrop()
{
    // The data outside the crop was never removed, so m_recordedLength brings the full range back.
    // Both crop fields get -1, the value that load also uses for "no crop".
    m_length = m_recordedLength;
    m_cropStart = -1;
    m_cropEnd = -1;
    m_needSaving = true;
    emit update(this);
}

// ---------------------------------------------------------------------------
// Texts

void KySession::setShowUTCDateTime(bool on)
{
    if (on == m_showUTC)
        return;
    m_showUTC = on;
    emit update(this);
}

void KySession::setDisplayName(const QString& name)
{
    // Nothing is emitted for an unchanged name, so a view that writes back the text it has just
    // received does not start another round of signals.
    if (!storeText(m_displayName, name, m_needSaving))
        return;
    emit displayNameChanged();
    emit update(this);
}

void KySession::setShortName(const QString& name)
{
    if (!storeText(m_shortName, name, m_needSaving))
        return;
    emit shortNameChanged();
    emit update(this);
}

void KySession::setCommentText(const QString& text)
{
    // storeText marks the session for saving. Unlike a change of name, a new comment is announced
    // by commentTextChanged alone, without update.
    if (storeText(m_comment, text, m_needSaving))
        emit commentTextChanged();
}

QString KySession::getDisplayNameText() const
{
    // Each call during a record moves the marker one step, so two calls return different texts and
    // the result is no use as a key. The counter is shared, so several recording sessions advance
    // the same animation.
    if (m_recording) {
        static const char* const markers[] = {" >>     ", "  >>    ", "   >>   ",
                                              "    >>  ", "     >> ", "      >>"};
        g_recordMarkerCounter = (g_recordMarkerCounter + 1) % 6;
        return m_statusText + QLatin1String(markers[g_recordMarkerCounter]);
    }
    // A session "Run" with clone count 2 and status "Playing" reads "Run #2 (Playing)". Without a
    // name the status text stands alone, and without either the object id gives "<session-12>".
    QString text;
    if (!m_displayName.isEmpty()) {
        text = m_displayName;
        if (isCloned())
            text += QStringLiteral(" #") + QString::number(m_cloneCount);
        if (!m_statusText.isEmpty())
            text += QStringLiteral(" (") + m_statusText + QLatin1Char(')');
        return text;
    }
    text = !m_statusText.isEmpty() ? m_statusText
                                   : QStringLiteral("<session-") + QString::number(getObjectID()) + QLatin1Char('>');
    if (isCloned())
        text += QStringLiteral(" #") + QString::number(m_cloneCount);
    return text;
}

QString KySession::getDisplayText() const
{
    QString text;
    if (m_startDateTime.isValid()) {
        QDateTime start = m_startDateTime;
        // m_cropStart is in microseconds and addMSecs() takes milliseconds. The shown start is
        // that of the visible range, not of the record.
        if (isCropped())
            start = start.addMSecs(m_cropStart / 1000);
        text = start.toString(Qt::TextDate);
    } else {
        text = QStringLiteral("Session%1").arg(m_serial);
    }
    // A length of 3725670000 us is 3725670 ms and splits into 1 h, 2 min, 5 s and 67 hundredths,
    // shown as "01:02:05.67". Below one millisecond the length is left out.
    const qint64 ms = m_length / 1000;
    if (ms != 0) {
        const qint64 h = ms / 3600000;
        const qint64 m = (ms % 3600000) / 60000;
        const qint64 s = (ms % 60000) / 1000;
        const qint64 c = (ms % 1000) / 10;
        text += QStringLiteral(" -> ")
            + QString::asprintf("%02d:%02d:%02d.%02d", int(h), int(m), int(s), int(c));
    }
    return text;
}

const QString KySession::getObjectText()
{
    QString text = getDisplayText();
    if (!m_statusText.isEmpty())
        text += QStringLiteral(" (") + m_statusText + QLatin1Char(')');
    // The leading star marks a cropped session; getTimeDateText uses the same sign.
    if (isCropped())
        text.prepend(QLatin1Char('*'));
    return text;
}

QString KySession::getTimeDateText() const
{
    // The UTC and the local start are stored separately, so the switch only selects a field. An
    // invalid start gives an empty text, which is tested before the crop offset is added.
    QDateTime start = m_showUTC ? m_utcStartDateTime : m_startDateTime;
    if (!start.isValid())
        return QString();
    if (isCropped())
        start = start.addMSecs(m_cropStart / 1000);
    QString text = start.toString(Qt::TextDate);
    if (isCropped())
        text.prepend(QLatin1Char('*'));
    return text;
}

QString KySession::getTimeLengthText(KyProject* project) const
{
    qint64 ms;
    // During a record m_length is not final yet, so the time comes from the record timer. Without
    // a project the stored length has to do.
    if (m_recording && project)
        ms = getRecordTimeInUs(project, m_recordTimer->elapsedInUs()) / 1000;
    else
        ms = m_length / 1000;
    if (!m_recording && ms == 0)
        return QString();
    const qint64 h = ms / 3600000;
    const qint64 m = (ms % 3600000) / 60000;
    const qint64 s = (ms % 60000) / 1000;
    const qint64 c = (ms % 1000) / 10;
    // Only the largest unit is shown, rounded down: 50 hours read "2days", 90 seconds "1m".
    // Exactly 24 hours still read "24hours", as the comparison is strict. For 50 ms, c is 5 and is
    // padded to "0.05s"; anything under 10 ms gives an empty text.
    if (h > 24)
        return QString::number(h / 24) + QStringLiteral("days");
    if (h >= 2)
        return QString::number(h) + QStringLiteral("hours");
    if (h == 1)
        return QStringLiteral("1h");
    if (m > 0)
        return QString::number(m) + QLatin1Char('m');
    if (s > 0)
        return QString::number(s) + QLatin1Char('s');
    if (c != 0)
        return QStringLiteral("0.") + QStringLiteral("%1").arg(c, 2, 10, QLatin1Char('0')) + QLatin1Char('s');
    return QString();
}

QString KySession::getTotalSizeText() const
{
    const qint64 b = m_totalSize;
    const qint64 gb = qint64(1) << 30;
    const qint64 mb = qint64(1) << 20;
    if (b >= gb) {
        QString text = QString::number(b / gb);
        // The divisor keeps d to one digit: the largest remainder, 1073741823, gives 9. A zero is
        // left out, so exactly 2 GB reads "2 GB".
        const qint64 d = (b % gb) / 108003328;
        if (d > 0)
            text += QLatin1Char('.') + QString::number(d);
        return text + QStringLiteral(" GB");
    }
    if (b >= mb) {
        QString text = QString::number(b / mb);
        // The remainder is first turned into KB, 0 to 1023, and scaled to at most 1023 * 10 / 103
        // = 99, so two digits are enough. 1572864 bytes leave 512 KB, which gives 49 and the text
        // "1.49 MB". Padding keeps a value of 5 as ".05".
        const qint64 f = (((b % mb) / 1024) * 10) / 103;
        if (f > 0)
            text += QLatin1Char('.') + QStringLiteral("%1").arg(f, 2, 10, QLatin1Char('0'));
        return text + QStringLiteral(" MB");
    }
    if (b >= 1024)
        return QString::number(b / 1024) + QStringLiteral(" KB");
    return QString::number(b) + QStringLiteral(" b");
}

QIcon KySession::getIcon()
{
    // Made once: a new QIcon reads and decodes the image file, which a tree
    // of thousands of sessions would do for every item. Never destroyed, so
    // that it does not outlive the application object. GUI thread only.
    static const QIcon* const icon = new QIcon(QStringLiteral(":/icons/session/clapperboard.png"));
    return *icon;
}

QList<QAction*> KySession::actions(QWidget* parent)
{
    return KyComponent::actions(parent);
}

// ---------------------------------------------------------------------------
// Bookmarks

void KySession::addBookmark(KyBookmark* bookmark)
{
    // A null bookmark is ignored, and so is a new one when the list already holds 101. No message
    // is logged. Lists that are loaded or set as a whole are not limited here.
    if (!bookmark || m_bookmarks.size() > 100)
        return;
    m_bookmarks.append(KyReference<KyBookmark>(bookmark));
    m_needSaving = true;
    emit bookmarkListChanged();
}

void KySession::removeBookmark(KyBookmark* bookmark)
{
    for (int i = 0; i < m_bookmarks.size(); ++i) {
        // Compared by address, so an equal bookmark in another object does not match.
        if (m_bookmarks.at(i).data() == bookmark) {
            m_bookmarks.removeAt(i);
            break;
        }
    }
    m_needSaving = true;
    emit bookmarkListChanged();
}

void KySession::setBookmarkList(const QList<KyReference<KyBookmark>>& list)
{
    // No signal is emitted here. Whoever replaces the list calls updateBookmarkList to have the
    // views read it again.
    m_bookmarks = list;
    m_needSaving = true;
}

void KySession::updateBookmarkList()
{
    emit bookmarkListChanged();
}

// ---------------------------------------------------------------------------
// Project file element

void KySession::save(QDomDocument& document, QDomElement& element)
{
    // The attribute names are the ones load() reads, so the two methods have to change together.
    // m_length is not written, because load() derives it from the recorded length and the crop.
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("start_time"), m_startDateTime.toString(Qt::ISODate));
    element.setAttribute(QStringLiteral("utc_start_time"), m_utcStartDateTime.toString(Qt::ISODate));
    // Qt::ISODate carries whole seconds only, so the part below a second would be lost without
    // this attribute.
    element.setAttribute(QStringLiteral("start_time_usecs"), QString::number(m_startUSecs));
    element.setAttribute(QStringLiteral("end_time_in_us"), QString::number(m_recordedLength));
    element.setAttribute(QStringLiteral("show_utc_date_time"), m_showUTC ? 1 : 0);
    if (m_cloneCount > 0)
        element.setAttribute(QStringLiteral("clone_count_id"), m_cloneCount);
    element.setAttribute(QStringLiteral("cropped_start_offset_in_us"), QString::number(m_cropStart));
    element.setAttribute(QStringLiteral("cropped_end_time_in_us"), QString::number(m_cropEnd));
    element.setAttribute(QStringLiteral("display_name"), m_displayName);
    element.setAttribute(QStringLiteral("short_name"), m_shortName);
    element.setAttribute(QStringLiteral("comment_text"), m_comment);
    element.setAttribute(QStringLiteral("session_directory"), m_subDirectory);
    for (const KyReference<KyLogDataFile>& f : m_logFiles) {
        QDomElement e = document.createElement(QStringLiteral("LogFile"));
        e.setAttribute(QStringLiteral("object_id"), QString::number(f->getObjectID()));
        e.setAttribute(QStringLiteral("name"), f->getDisplayName());
        e.setAttribute(QStringLiteral("source_id"), QString::number(f->getSourceObjectID()));
        e.setAttribute(QStringLiteral("suffix"), f->getSuffix());
        e.setAttribute(QStringLiteral("sync_start_delay"), QString::number(f->getSyncStartDelay()));
        // Left out when it is not positive; load() then takes 0.
        if (f->getBusChannel() > 0)
            e.setAttribute(QStringLiteral("bus_channel"), QString::number(f->getBusChannel()));
        element.appendChild(e);
    }
    for (const KyReference<KyBookmark>& b : m_bookmarks) {
        QDomElement e = document.createElement(QStringLiteral("Bookmark"));
        b->save(document, e);
        element.appendChild(e);
    }
}

void KySession::load(KyProject* project, QDomElement& element)
{
    bool idOk = false;
    const quint64 id = element.attribute(QStringLiteral("object_id")).toULongLong(&idOk);
    // A missing or unreadable id is replaced by a new one from the project, so that the session
    // can still be told apart from others.
    setObjectID(idOk ? id : project->nextObjectID());
    m_cloneCount = element.attribute(QStringLiteral("clone_count_id"), QStringLiteral("0")).toInt();

    const QString startText = element.attribute(QStringLiteral("start_time"));
    m_startDateTime = QDateTime::fromString(startText, Qt::ISODate);
    if (!m_startDateTime.isValid())
        logMessage(QStringLiteral("Warning: could not parse time: ") + startText);
    m_utcStartDateTime = QDateTime::fromString(element.attribute(QStringLiteral("utc_start_time")), Qt::ISODate);
    // Falls back on the local start. If that is invalid too, both stay invalid and getTimeDateText
    // returns an empty text.
    if (!m_utcStartDateTime.isValid()) {
        qCDebug(kyLib) << "UTC date time not valid";
        m_utcStartDateTime = m_startDateTime.toUTC();
    }
    m_startUSecs = element.attribute(QStringLiteral("start_time_usecs"), QStringLiteral("0")).toUInt();
    m_recordedLength = element.attribute(QStringLiteral("end_time_in_us"), QStringLiteral("0")).toLongLong();
    // The default of -1 means "no crop", so an element without these attributes gives an uncropped
    // session.
    m_cropStart = element.attribute(QStringLiteral("cropped_start_offset_in_us"), QStringLiteral("-1")).toLongLong();
    m_cropEnd = element.attribute(QStringLiteral("cropped_end_time_in_us"), QStringLiteral("-1")).toLongLong();
    m_showUTC = element.attribute(QStringLiteral("show_utc_date_time"), QStringLiteral("0")).toInt() != 0;
    m_displayName = element.attribute(QStringLiteral("display_name"));
    m_shortName = element.attribute(QStringLiteral("short_name"));
    m_comment = element.attribute(QStringLiteral("comment_text"));

    // The directory name comes from a file anyone may edit: only a relative
    // path below the record directory is accepted.
    const QString directory = element.attribute(QStringLiteral("session_directory"));
    m_subDirectory.clear();
    m_directoryRejected = false;
    if (!directory.isEmpty()) {
        const QString recordDirectory = project->getRecordDirectory();
        // The name has to pass a test as text and another as a path joined to the record
        // directory. If either fails, m_subDirectory stays empty and m_directoryRejected is set.
        // The flag keeps the log files out of the list below and makes checkSessionIntegrity
        // return false.
        if (KySessionPaths::isSafeSubDirectory(directory)
            && KySessionPaths::isInside(recordDirectory, recordDirectory + QLatin1Char('/') + directory)) {
            m_subDirectory = directory;
        } else {
            m_directoryRejected = true;
            logMessage(QStringLiteral("WARNING: session directory rejected, not a path inside the record directory: ")
                       + directory);
        }
    }
    // A crop counts only if both ends are present. It is not compared with the recorded length
    // here; recoverLogFiles drops a crop that reaches beyond the data.
    m_length = (m_cropStart != -1 && m_cropEnd != -1) ? m_cropEnd - m_cropStart : m_recordedLength;

    m_logFiles.clear();
    for (QDomElement e = element.firstChildElement(QStringLiteral("LogFile")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("LogFile"))) {
        const QString sourceIdText = e.attribute(QStringLiteral("source_id"));
        const quint64 sourceId = sourceIdText.toULongLong();
        const KyReference<KyDataSource> source = project->getSourceMatching(sourceId).dynamicCast<KyDataSource>();
        const QString suffix = e.attribute(QStringLiteral("suffix"));
        // Tested before a file object is made, so a refused suffix never takes part in a path.
        if (!KySessionPaths::isSafeSuffix(suffix)) {
            logMessage(QStringLiteral("WARNING: log data file rejected, invalid suffix: ") + suffix);
            continue;
        }
        // The id is passed beside the source pointer, which is null when the project has no such
        // source. The file then still knows to which source it belonged.
        KyReference<KyLogDataFile> file(new KyLogDataFile(project, this, source.data(), sourceId));
        // Sessions live below the record directory; their log files with them.
        file->setProjectDirectory(project->getRecordDirectory());
        file->setObjectID(e.attribute(QStringLiteral("object_id")).toULongLong());
        file->setDisplayName(e.attribute(QStringLiteral("name")));
        file->setSuffix(suffix);
        file->setSyncStartDelay(e.attribute(QStringLiteral("sync_start_delay"), QStringLiteral("0")).toLongLong());
        file->setBusChannel(e.attribute(QStringLiteral("bus_channel"), QStringLiteral("0")).toInt());
        // Reported only: a file without a source stays in the session if it exists on disk. The
        // methods that need a source skip it later.
        if (!source) {
            qWarning() << "SESSION(load) No source matching: " << sourceIdText;
            logMessage(QStringLiteral("WARNING: No SOURCE for log data file: ") + file->getFileName());
        }
        if (!m_directoryRejected && file->fileExists() && !file->checkFileLocation()) {
            continue; // logged; the file is not touched
        }
        // Only files that exist are listed. An entry whose file is gone is logged and dropped, and
        // so is each entry of a session with a rejected directory.
        if (!m_directoryRejected && file->fileExists()) {
            m_logFiles.append(file);
            connect(file.data(), &KyComponent::deleteComponent, this, &KySession::onLogDataFileDeleted,
                    Qt::UniqueConnection);
        } else {
            logMessage(QStringLiteral("WARNING: log data file has been removed ") + file->getFileName());
        }
    }

    m_bookmarks.clear();
    for (QDomElement e = element.firstChildElement(QStringLiteral("Bookmark")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Bookmark"))) {
        KyReference<KyBookmark> b(new KyBookmark(0, QString()));
        b->load(e);
        m_bookmarks.append(b);
    }
    // Comes last because the total size is added up from the finished list of files.
    setup();
}

// ---------------------------------------------------------------------------
// Metadata file

QString KySession::getSessionMetadataPath(KyProject* project) const
{
    return sessionDirectoryPath(project) + QLatin1Char('/') + KySessionMetadataFile::fileName();
}

void KySession::saveSessionMetadata(KyProject* project)
{
    // Without a directory the path would lead into the record directory itself.
    if (m_subDirectory.isEmpty())
        return;
    // The record attributes belong to a record that still runs: stop and
    // breakRecord end the session's recording flag before the final write,
    // while the project is still Recording.
    const bool recordingNow = m_recording && project->getCurrentState() == KyProject::Recording
        && project->getCurrentSession() == this;

    QDomDocument document(QStringLiteral("Pelkora"));
    QDomElement root = document.createElement(QStringLiteral("PelkoraSession"));
    document.appendChild(root);
    QDomElement data = document.createElement(QStringLiteral("SessionData"));
    root.appendChild(data);
    data.setAttribute(QStringLiteral("display_name"), m_displayName);
    data.setAttribute(QStringLiteral("short_name"), m_shortName);
    data.setAttribute(QStringLiteral("comment"), m_comment);
    data.setAttribute(QStringLiteral("session_id"), QString::number(getObjectID()));
    if (m_cloneCount > 0)
        data.setAttribute(QStringLiteral("clone_count_id"), m_cloneCount);
    // The full recorded length is written; the crop is stored in the project file only.
    data.setAttribute(QStringLiteral("time_length_in_us"), QString::number(m_recordedLength));
    data.setAttribute(QStringLiteral("pelkora_version"), QString::fromLatin1(KySystemUtil::getApplicationVersion()));
    data.setAttribute(QStringLiteral("pelkora_build_number"),
                      QString::fromLatin1(KySystemUtil::getApplicationBuildNumber()));
    data.setAttribute(QStringLiteral("pelkora_rev"), QString::fromLatin1(KySystemUtil::getApplicationGitRevision()));
    data.setAttribute(QStringLiteral("session_format_version"), QStringLiteral("14"));
    // These attributes let a record that was cut off be read back:
    // loadBookmarksFromSessionMetaData subtracts the offset from the bookmark positions. A
    // finished session has no offset, which is then read as 0.
    if (recordingNow) {
        data.setAttribute(QStringLiteral("is_recording"), QStringLiteral("1"));
        data.setAttribute(QStringLiteral("start_time_offset_in_us"), QString::number(m_recordStartOffset));
        data.setAttribute(QStringLiteral("elapsed_time_in_us"), QString::number(m_recordTimer->elapsedInUs()));
    }
    QDomElement local = document.createElement(QStringLiteral("DateTime"));
    setDateTimeAttributes(local, m_startDateTime);
    // The date attributes go down to milliseconds. m_startUSecs is the whole part below a second,
    // so usec repeats the milliseconds in finer units.
    local.setAttribute(QStringLiteral("usec"), m_startUSecs);
    data.appendChild(local);
    QDomElement utc = document.createElement(QStringLiteral("UTCDateTime"));
    setDateTimeAttributes(utc, m_utcStartDateTime);
    data.appendChild(utc);
    for (const KyReference<KyLogDataFile>& f : m_logFiles) {
        QDomElement e = document.createElement(QStringLiteral("LogFile"));
        e.setAttribute(QStringLiteral("file_name"), f->getFileName());
        e.setAttribute(QStringLiteral("name"), f->getDisplayName());
        e.setAttribute(QStringLiteral("suffix"), f->getSuffix());
        e.setAttribute(QStringLiteral("sync_start_delay"), QString::number(f->getSyncStartDelay()));
        const KyReference<KyDataSource> s = f->getSource();
        if (s) {
            e.setAttribute(QStringLiteral("source_text"), s->getObjectText());
            e.setAttribute(QStringLiteral("source_type"), s->getType());
            const QVariant sensorType = s->property("sensorType");
            if (sensorType.isValid())
                e.setAttribute(QStringLiteral("sensor_type"), sensorType.toInt());
        }
        data.appendChild(e);
        // During a record this runs once a second with the timer, so the views of the files are
        // refreshed along with the session.
        emit f->update(f.data());
    }
    // Bookmarks set during a record are held by the project, not by m_bookmarks. Taking the
    // session's list here would leave them out of the file, and a recovery could not bring them
    // back.
    const QList<KyReference<KyBookmark>> bookmarks =
        recordingNow ? project->getRecordSessionBookmarkList() : m_bookmarks;
    for (const KyReference<KyBookmark>& b : bookmarks) {
        QDomElement e = document.createElement(QStringLiteral("Bookmark"));
        b->save(document, e);
        data.appendChild(e);
    }

    const QString path = getSessionMetadataPath(project);
    QString error;
    // Both paths are tested before the write, so a refused backup path also prevents the writing
    // of the main file.
    if (!isOwnSessionFile(project, path) || !isOwnSessionFile(project, path + KySessionMetadataFile::backupSuffix())) {
        error = QStringLiteral("not a plain file inside the record directory");
    } else if (KySessionMetadataFile::write(path, document.toByteArray(4), &error)) {
        // Cleared only after a successful write. After a refusal or an error the session still
        // counts as unsaved.
        m_needSaving = false;
        return;
    }
    project->logMessage(QStringLiteral("ERROR: failed to open  ") + path
                        + QStringLiteral(" to write session metadata: ") + error);
}

bool KySession::loadBookmarksFromSessionMetaData(const QString& path)
{
    QDomDocument document;
    QString error;
    if (!KySessionMetadataFile::read(path, document, &error)) {
        logMessage(error);
        return false;
    }
    const QDomElement root = document.elementsByTagName(QStringLiteral("PelkoraSession")).item(0).toElement();
    const QDomElement data = root.elementsByTagName(QStringLiteral("SessionData")).item(0).toElement();
    const qint64 offset = data.attribute(QStringLiteral("start_time_offset_in_us"), QStringLiteral("0")).toLongLong();
    const qint64 length = data.attribute(QStringLiteral("time_length_in_us"), QStringLiteral("-1")).toLongLong();
    // Tested before m_bookmarks is cleared, so a file with impossible times leaves the present
    // bookmarks as they are.
    if (!isSessionTime(offset) || !isSessionTime(length)) {
        logMessage(QStringLiteral("ERROR: session meta-data times out of range, bookmarks not read: "
                                  "start_time_offset_in_us %1, time_length_in_us %2")
                       .arg(offset)
                       .arg(length));
        return false;
    }
    m_bookmarks.clear();
    const QDomNodeList list = root.elementsByTagName(QStringLiteral("Bookmark"));
    for (int i = 0; i < list.size(); ++i) {
        KyReference<KyBookmark> b(new KyBookmark(0, QString()));
        b->load(list.item(i).toElement());
        // Tested before the subtraction below, which together with the test of the offset rules
        // out an overflow. Only this bookmark is skipped; the others are still read.
        if (!isSessionTime(b->getPositionInUs())) {
            logMessage(QStringLiteral("ERROR: bookmark position out of range, bookmark not read: ")
                       + b->getObjectText());
            continue;
        }
        // Moves the position from the record timer to the start of the session: 7500000 with an
        // offset of 5000000 becomes 2500000. A bookmark that then lies outside the session is
        // logged but kept. With no length in the file, length is -1 and each bookmark is logged
        // that way.
        b->setPositionInUs(b->getPositionInUs() - offset);
        if (b->getPositionInUs() < 0 || b->getPositionInUs() > length)
            logMessage(QStringLiteral("Bookmark outside time range of session: ") + b->getObjectText());
        m_bookmarks.append(b);
    }
    return true;
}

bool KySession::createRecordStateFile(KyProject* project)
{
    const QString path = sessionDirectoryPath(project) + QLatin1Char('/') + KySessionMetadataFile::recordStateFileName();
    QFile file(path);
    // The path is tested before open(), because opening with Truncate through a link would empty
    // the file it points to.
    if (!isOwnSessionFile(project, path) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        project->logMessage(QStringLiteral("ERROR: failed to create  ") + path);
        return false;
    }
    // The text is for people who look into the directory. checkSessionIntegrity asks only whether
    // the file exists.
    file.write((QStringLiteral("Session started ") + m_startDateTime.toString(Qt::TextDate)
                + QStringLiteral(" is currently recording"))
                   .toUtf8());
    return true;
}

void KySession::removeRecordStateFile(KyProject* project)
{
    if (m_subDirectory.isEmpty())
        return;
    // A marker that is already gone is no error, so the result is not used.
    removeInside(project->getRecordDirectory(),
                 sessionDirectoryPath(project) + QLatin1Char('/') + KySessionMetadataFile::recordStateFileName());
}

void KySession::startUpdateSessionMetaDataTimer(KyProject* project)
{
    // At most one timer runs per session: an earlier one is deleted first, and deleting a null
    // pointer does nothing.
    delete m_metadataTimer;
    m_metadataTimer = new QTimer(this);
    m_metadataTimer->setInterval(1000);
    // The timer belongs to the session and can outlive the project. The guarded pointer becomes
    // null when the project is destroyed, and the tick then does nothing.
    QPointer<KyProject> guard(project);
    connect(m_metadataTimer, &QTimer::timeout, this, [this, guard]() {
        if (!guard)
            return;
        computeTotalSessionSize();
        emit update(this);
        saveSessionMetadata(guard.data());
    });
    m_metadataTimer->start();
}

void KySession::stopSessionMetaDataTimer()
{
    // The recording flag is cleared here and nowhere else in the implementation, together with the
    // timer. Without a running timer nothing changes, so stop() can call this for a playback too.
    if (!m_metadataTimer)
        return;
    qCDebug(kyLib) << "session: " + getDisplayText() + " is not recording. " << m_recording;
    m_metadataTimer->stop();
    delete m_metadataTimer;
    m_metadataTimer = nullptr;
    m_recording = false;
}

void KySession::saveSessionRecordTime(KyProject* project, qint64 t)
{
    // The state test keeps the end of a playback from overwriting the length of a finished record.
    // The project file is saved at once, so the new length is on disk even if the program ends
    // soon after.
    if (project->getCurrentState() != KyProject::Recording)
        return;
    setEndTimeInUs(getRecordTimeInUs(project, t));
    saveProject(project);
}

// ---------------------------------------------------------------------------
// Integrity, removal, size

void KySession::computeTotalSessionSize()
{
    // Starts from zero at each call, so it can be repeated whenever the files grow or the list
    // changes.
    m_totalSize = 0;
    for (const KyReference<KyLogDataFile>& f : m_logFiles)
        m_totalSize += f->computeLogFileSize();
}

void KySession::removeLogDataFile(KyProject* project, KyLogDataFile* file)
{
    // The file is taken out of m_logFiles below and is still needed after that. This reference
    // keeps it in existence until the method returns.
    const KyReference<KyLogDataFile> keep(file);
    if (project) {
        // Sources that replay the file go with it.
        for (const KyReference<KyDataSource>& s : dataSources(project)) {
            // The replaying sources go before the file is deleted, so that none of them is left
            // reading it. dataSources() returned a separate list, which the removal does not
            // disturb.
            if (s->hasReferenceTo(file))
                project->removeDataSource(s.data());
        }
        // A file that cannot be deleted says so in the project's log.
        connect(file, &KyComponent::newLogMessage, project, &KyComponent::newLogMessage, Qt::UniqueConnection);
    }
    file->remove();
    for (int i = 0; i < m_logFiles.size(); ++i) {
        if (m_logFiles.at(i).data() == file) {
            m_logFiles.removeAt(i);
            break;
        }
    }
    m_needSaving = true;
    // Announced and saved: the tree, the project file and the replay sources
    // follow at once.
    if (project)
        project->removeComponentFromProject(file);
    // The size still contains the removed file until it is added up again, so this comes before
    // the update.
    computeTotalSessionSize();
    emit update(this);
}

void KySession::removeAllLogFiles()
{
    // Deletes the files on disk without asking, and without a signal or a mark for saving. That is
    // left to the caller.
    for (const KyReference<KyLogDataFile>& f : m_logFiles)
        f->remove();
    m_logFiles.clear();
}

void KySession::removeLogFilesForSource(KyDataSource* source)
{
    int i = 0;
    // The index advances only when nothing was removed, since removeAt() moves the next file to
    // the same place. The local reference f keeps the file usable for remove() after it has left
    // the list.
    while (i < m_logFiles.size()) {
        const KyReference<KyLogDataFile> f = m_logFiles.at(i);
        if (f->getSource().data() == source) {
            m_logFiles.removeAt(i);
            f->remove();
            m_needSaving = true;
        } else {
            ++i;
        }
    }
}

void KySession::forgetLogFile(KyLogDataFile* file)
{
    for (int i = m_logFiles.size() - 1; i >= 0; --i) {
        if (m_logFiles.at(i).data() == file) {
            // The file on disk stays; only the session lets go of it. Disconnecting keeps a later
            // deletion request of that file from reaching this session.
            disconnect(file, nullptr, this, nullptr);
            m_logFiles.removeAt(i);
            m_needSaving = true;
        }
    }
    computeTotalSessionSize();
}

void KySession::onLogDataFileDeleted(KyComponent* component)
{
    auto* file = qobject_cast<KyLogDataFile*>(component);
    if (!file)
        return;
    // Removing the last file would leave an empty session, so the request becomes one to delete
    // the session as a whole.
    if (m_logFiles.size() == 1 && m_logFiles.first().data() == file) {
        deleteComponentAction();
        return;
    }
    KyProject* project = file->getProject();
    // Files can be in use by the sources while the project is recording or playing, so the request
    // is dropped without a message unless the project is idle.
    if (!project || project->getCurrentState() != KyProject::Idle)
        return;
    if (KyDialogProvider::current()->askYesNo(
            KySystemUtil::getApplicationTopLevelWindow(), QStringLiteral("Warning"),
            QStringLiteral("All data logged for ") + file->getObjectText()
                + QStringLiteral(" in session will be permanently removed.This operation can't be undone. Are you sure?")))
        removeLogDataFile(project, file);
}

// Has each source repair its own file, settles what happens to the files that fail, and works out
// length and crop anew. Returns true only if no damaged file stays in the session and the length
// is at least 1 us. force permits the question whether to remove a damaged file.
bool KySession::recoverLogFiles(KyProject* project, bool force)
{
    const qint64 lengthBefore = m_recordedLength;
    // Reset, because the loop below looks for the longest file. The old value is kept in case none
    // of the files gives a length.
    m_recordedLength = 0;
    QList<KyReference<KyLogDataFile>> failed;
    // End of what the failed files still hold, by file.
    QHash<KyLogDataFile*, qint64> readable;
    // Failed files whose source can try again later: the session stays
    // marked as recording, and they are not offered for removal.
    QSet<KyLogDataFile*> retryable;
    const QString recordDirectory = project->getRecordDirectory();
    // SQL-backed sources go last: their recovery reads what the others wrote.
    for (int pass = 0; pass < 2; ++pass) {
        for (const KyReference<KyLogDataFile>& f : m_logFiles) {
            const KyReference<KyDataSource> s = f->getSource();
            const bool sql = s && s->inherits("KyGenericSQLSource");
            // The first pass skips the SQL sources and the second pass all others, so each file is
            // handled once. A file without a source counts as not SQL and fails in the first pass.
            if ((pass == 0) == sql)
                continue;
            qint64 length = 0;
            // A file without its source cannot be repaired; repair truncates,
            // so only files below the record directory are handed over.
            if (!s || !KySessionPaths::isInside(recordDirectory, f->getPathAndFileName())
                || !s->checkAndRecoverLogFile(f.data(), length)) {
                failed.append(f);
                // length is what the source could still read before it gave up, or 0 if it was not
                // asked at all.
                readable.insert(f.data(), length);
                if (s && s->isRecoveryRetryable(f.data()))
                    retryable.insert(f.data());
                continue;
            }
            if (length > m_recordedLength)
                m_recordedLength = length;
        }
    }
    // Done after the loop over m_logFiles, because removeLogDataFile changes that list. Missing
    // and empty files lose their entry without a question, as there is no data to lose.
    for (const KyReference<KyLogDataFile>& f : failed) {
        const QFileInfo info(f->getPathAndFileName());
        if (!info.exists()) {
            project->logMessage(QStringLiteral("ERROR: log data file ") + f->getFileName()
                                + QStringLiteral(" does not exist, deleting reference from session"));
            removeLogDataFile(project, f.data());
        } else if (info.size() == 0) {
            project->logMessage(QStringLiteral("ERROR: log data file ") + f->getFileName()
                                + QStringLiteral(" has size 0, deleting reference from session"));
            removeLogDataFile(project, f.data());
        } else if (force && !retryable.contains(f.data())) {
            if (KyDialogProvider::current()->askYesNo(
                    KySystemUtil::getApplicationTopLevelWindow(), QStringLiteral("Warning"),
                    QStringLiteral("Log data file ") + f->getObjectText()
                        + QStringLiteral(" in session seemss to have been damaged beyond repair.Do you want to "
                                         "permanently remove it? Beware that this operation can't be undone.")))
                removeLogDataFile(project, f.data());
        }
    }
    // Files that could not be repaired but stay keep the session as long as
    // what they hold; when they tell nothing, the length known before stays.
    bool keptDamaged = false;
    for (const KyReference<KyLogDataFile>& f : m_logFiles) {
        if (!readable.contains(f.data()))
            continue;
        keptDamaged = true;
        // With 40 s from a repaired file and 55 s still readable in a damaged one, the session
        // gets 55 s, so the readable part stays within reach.
        m_recordedLength = qMax(m_recordedLength, readable.value(f.data()));
    }
    if (keptDamaged && m_recordedLength < 1 && lengthBefore > 0) {
        m_recordedLength = lengthBefore;
        project->logMessage(QStringLiteral("WARNING: length of session kept from before the failed recovery: ")
                            + getObjectText());
    }
    if (m_recordedLength < 1)
        logMessage(QStringLiteral("ERROR: after check and recovery session time lenght is 0, something is wrong"));
    if (m_cropStart == -1 || m_cropEnd == -1) {
        m_length = m_recordedLength;
    } else {
        m_length = m_cropEnd - m_cropStart;
        // Recovery can shorten the session. A crop from 10 s to 50 s no longer fits 45 s of data,
        // so it is dropped and the full 45 s are shown.
        if (m_length < 1 || m_cropEnd > m_recordedLength) {
            project->logMessage(QStringLiteral("WARNING: crop is out of range for sssion: ") + getObjectText());
            m_cropStart = -1;
            m_cropEnd = -1;
            m_length = m_recordedLength;
            m_needSaving = true;
            emit update(this);
        }
    }
    // The result is written before the marker is removed, so that an interruption in between leads
    // to another recovery. If a source can try again later, the marker stays on purpose.
    saveSessionMetadata(project);
    if (!retryable.isEmpty())
        project->logMessage(QStringLiteral("WARNING: session ") + getObjectText()
                            + QStringLiteral(" stays marked as recording, its repair is tried again when it is next "
                                             "opened"));
    else
        removeRecordStateFile(project);
    emit update(this);
    emit bookmarkListChanged();
    // Files that were removed do not count against the result; only damaged ones that stayed do.
    return !keptDamaged && m_recordedLength >= 1;
}

// Checks directory, metadata and log files, and repairs what it can. False means that the
// directory was rejected or is missing, or that no log file is left. A recovery that succeeded
// only in part still returns true and is reported in the log.
bool KySession::checkSessionIntegrity(KyProject* project, bool force)
{
    if (m_directoryRejected) {
        project->logMessage(QStringLiteral("WARNING: session directory rejected for session: ") + getObjectText());
        return false;
    }
    // Nothing on disk belongs to such a session, so there is nothing to check.
    if (m_subDirectory.isEmpty())
        return true;
    const QString dir = sessionDirectoryPath(project);
    if (!QFileInfo(dir).isDir()) {
        project->logMessage(QStringLiteral("WARNING: session directory ") + m_subDirectory
                            + QStringLiteral(" does not exist or may have been deleted"));
        return false;
    }
    const QString metadata = getSessionMetadataPath(project);
    const QString backup = metadata + KySessionMetadataFile::backupSuffix();
    const QString marker = dir + QLatin1Char('/') + KySessionMetadataFile::recordStateFileName();

    const QFileInfo metadataInfo(metadata);
    // Neither file is read when it is a link (or lies outside): they are
    // refused, and written only where they belong.
    const bool metadataOwn = isOwnSessionFile(project, metadata);
    const bool backupOwn = isOwnSessionFile(project, backup);
    // A file torn by a crash or an edit counts as missing, not only an empty one.
    if (metadataOwn
        && (!metadataInfo.exists() || metadataInfo.size() == 0 || !KySessionMetadataFile::isUsable(metadata))) {
        if (!metadataInfo.exists())
            project->logMessage(
                QStringLiteral("WARNING: session meta-data file (Pelkora.session) was not found for session: ")
                + getObjectText());
        else if (metadataInfo.size() == 0)
            project->logMessage(
                QStringLiteral("WARNING: session meta-data file (Pelkora.session) is empty (size 0) for session: ")
                + getObjectText());
        else
            project->logMessage(
                QStringLiteral("WARNING: session meta-data file (Pelkora.session) cannot be read for session: ")
                + getObjectText());
        // A usable backup is preferred because it holds what was last written to disk. Without one
        // the file is written anew from what the project file supplied.
        if (backupOwn && KySessionMetadataFile::isUsable(backup)) {
            project->logMessage(
                QStringLiteral("INFO: using backup for session meta-data (Pelkora.session.backup) for session: ")
                + getObjectText());
            QFile in(backup);
            QString error;
            // The content is copied byte for byte, and error is not logged. A failed restore does
            // not end the check, since the log files can still be recovered.
            const bool restored =
                in.open(QIODevice::ReadOnly) && KySessionMetadataFile::writeAtomically(metadata, in.readAll(), &error);
            if (!restored)
                project->logMessage(QStringLiteral("FATAL: failed to restore session meta-data for session: ")
                                    + getObjectText());
        } else {
            saveSessionMetadata(project);
        }
    }

    bool recover = false;
    if (force) {
        project->logMessage(QStringLiteral("INFO: forcing check and recovery of session: ") + getObjectText());
        recover = true;
    } else if (QFileInfo::exists(marker)) {
        project->logMessage(
            QStringLiteral("WARNING: session was recording when Pelkora was closed, recovering session: ")
            + getObjectText());
        // Must come before recoverLogFiles, which writes the metadata again from m_bookmarks. The
        // bookmarks of the interrupted record exist only in this file, and would be overwritten
        // there.
        if (metadataOwn)
            loadBookmarksFromSessionMetaData(metadata);
        recover = true;
    } else if (m_recordedLength <= 0) {
        project->logMessage(QStringLiteral("WARNING: session has an unexcepted length, recovering session: ")
                            + getObjectText());
        // Without a length no crop can be right, so it is cleared before the recovery determines
        // the length.
        resetCrop();
        recover = true;
    }
    // recoverLogFiles runs only if one of the cases above asked for it. It may remove files, which
    // is why the list is tested for being empty afterwards.
    const bool recovered = recover && recoverLogFiles(project, force);

    if (m_logFiles.isEmpty()) {
        logMessage(QStringLiteral("ERROR: session has 0 log-data-files, better just remove it"));
        return false;
    }
    if (!recover)
        return true;
    if (recovered)
        project->logMessage(QStringLiteral("INFO: session ") + getObjectText()
                            + QStringLiteral(" has been fixed and recovered"));
    else
        project->logMessage(QStringLiteral("ERROR: session ") + getObjectText()
                            + QStringLiteral(" could not be fully recovered, see the messages above"));
    // The views show what the check changed.
    if (force)
        project->seekToPositionForSession(this, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Clone

KyReference<KySession> KySession::cloneSesssionFrom(KyProject* project, KySession* origin)
{
    if (!project || !origin)
        return {};
    // The clone receives only the visible range of the origin: c0 to c1 in the time of the full
    // record. With an offset of 2000000 and a length of 3000000 that is 2000000 to 5000000.
    const qint64 c0 = origin->getStartTimeOffsetInUs();
    const qint64 c1 = c0 + origin->getEndTimeInUs();

    KyReference<KySession> clone(new KySession(project->getRecordTimer()));
    clone->setObjectID(project->nextObjectID());
    // The number has to be set before the directory is created, as it decides on the place below
    // "cloned-sessions" and may be raised there until a name is free.
    clone->m_cloneCount = origin->m_cloneCount + 1;
    // The clone begins where the copied data begins, so its start moves by the offset of the
    // visible range. It has no crop of its own.
    clone->m_startDateTime = origin->m_startDateTime.addMSecs(c0 / 1000);
    clone->m_utcStartDateTime = clone->m_startDateTime.toUTC();
    clone->setEndTimeInUs(origin->getEndTimeInUs());
    clone->m_displayName = origin->m_displayName;
    QString comment = QStringLiteral("Session cloned from: ") + origin->getDisplayNameText() + QStringLiteral(" - ")
        + origin->getTimeDateText() + QLatin1Char('\n') + QStringLiteral("Start time(us): ") + QString::number(c0)
        + QLatin1Char('\n') + QStringLiteral("End time(us): ") + QString::number(c1);
    if (!origin->m_comment.isEmpty())
        comment = origin->m_comment + QStringLiteral("\n---\n") + comment;
    clone->m_comment = comment;
    // A failure here needs no cleanup, as no file has been written yet.
    if (!clone->createSessionSubDirectory(project))
        return {};

    const QString recordDirectory = project->getRecordDirectory();
    const QString cloneDirectory = clone->sessionDirectoryPath(project);
    // Gives up the clone: its files and its directory go, nothing half-made
    // stays to be mistaken for a good copy.
    auto discard = [&]() {
        // The files go first, because rmdir() removes only an empty directory. Files that a source
        // may have written beside its log file, with the ending ".data", are removed as well.
        for (const KyReference<KyLogDataFile>& f : clone->m_logFiles) {
            if (QFileInfo::exists(f->getPathAndFileName()))
                f->remove();
            removeInside(recordDirectory, f->getPathAndFileName() + QStringLiteral(".data"));
        }
        clone->m_logFiles.clear();
        const QString metadata = clone->getSessionMetadataPath(project);
        removeInside(recordDirectory, metadata);
        removeInside(recordDirectory, metadata + KySessionMetadataFile::backupSuffix());
        if (KySessionPaths::isInside(recordDirectory, cloneDirectory)) {
            QDir(recordDirectory).rmdir(clone->m_subDirectory);
            // Only succeeds while no other clone lives there.
            QDir(recordDirectory).rmdir(QStringLiteral("cloned-sessions"));
        }
    };

    int cloned = 0;
    for (const KyReference<KyLogDataFile>& from : origin->m_logFiles) {
        const KyReference<KyDataSource> s = from->getSource();
        if (!s)
            continue;
        // The new file enters the clone's list before the copy starts, and is taken out again
        // below if the copy fails.
        const KyReference<KyLogDataFile> to = clone->addNewLogDataFile(project, s.data());
        to->setBusChannel(from->getBusChannel());
        if (!s->cloneLogData(from.data(), to.data(), c0, c1)) {
            // The clone goes on with the other files; this one leaves no
            // partial file and no entry naming a missing file.
            origin->logMessage(QStringLiteral("ERROR: failed to clone log-data-file: ") + from->getObjectText());
            removeInside(recordDirectory, to->getPathAndFileName());
            removeInside(recordDirectory, to->getPathAndFileName() + QStringLiteral(".data"));
            for (int i = clone->m_logFiles.size() - 1; i >= 0; --i) {
                if (clone->m_logFiles.at(i).data() == to.data())
                    clone->m_logFiles.removeAt(i);
            }
            continue;
        }
        ++cloned;
    }
    if (cloned == 0) {
        origin->logMessage(QStringLiteral("ERROR: failed to clone session, no log-data-file could be copied"));
        discard();
        return {};
    }
    clone->saveSessionMetadata(project);
    // saveSessionMetadata returns no result, so the existence of the file decides. The directory
    // was created for this clone, so the file cannot be left over from another session.
    if (!QFileInfo::exists(clone->getSessionMetadataPath(project))) {
        origin->logMessage(QStringLiteral("ERROR: failed to clone session, metadata file not written"));
        discard();
        return {};
    }
    // File setup and sizes have to wait until the copies are complete. The clone is only returned
    // here; adding it to the project is up to the caller.
    clone->setup();
    return clone;
}

KySessionQMLProxy* KySession::getQMLProxy(KyProject* project)
{
    // The proxy is created on first use and found again as a direct child of the session, so later
    // calls return the same object. Their project argument then has no effect.
    if (auto* proxy = findChild<KySessionQMLProxy*>(QString(), Qt::FindDirectChildrenOnly))
        return proxy;
    return new KySessionQMLProxy(project, this);
}
