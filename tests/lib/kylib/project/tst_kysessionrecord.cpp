/*
 * Records, plays, clones and repairs KySession objects over test packet sources, and checks the
 * files left on disk as well as the session's own answers. init() sets up a new project, source
 * and clock over an empty temporary directory. recordSession() takes a session through a real
 * recording, while writtenSession() writes the log files straight to disk, for tests that damage
 * or link them first. Outcomes that return values do not carry are read from the log messages of
 * the project or the origin session.
 */
#include <QtTest/QtTest>

#include "kybookmark.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"
#include "kysessionmetadatafile.h"
#include "kytestclock.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestprojectsession.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

namespace {

// The project's state steps, which its record control takes in the program.
class RecordingProject : public KyProject
{
public:
    using KyProject::KyProject;
    using KyProject::setCurrentSession;
    using KyProject::setCurrentState;
};

// Bytes of the test source's file header: magic, length, UTF-16 text.
constexpr qint64 HeaderSize = 8 + 4 + 2 * 19;

// A file that cannot be read gives a null element, whose attributes come back empty, so a
// comparison with an expected value fails instead of crashing.
QDomElement sessionData(const QString& path)
{
    QDomDocument doc;
    if (!KySessionMetadataFile::read(path, doc))
        return {};
    return doc.documentElement().firstChildElement(QStringLiteral("SessionData"));
}

} // namespace

// Sessions driving real packet sources: record, stop, playback, clone.
class TestKySessionRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordAndStop();
    void recordWithoutRecordableSource();
    void recordInTakenSecond();
    void playback();
    void cloneCroppedSession();
    void failedCloneLeavesNothing();
    void cloneGoesOnAfterFailedFile();
    void recoveryOutcome_data();
    void recoveryOutcome();
    void linkedLogFileRefused();

private:
    // Records `frames` frames at 1 ms steps (from 1 ms on) into a new session
    // and stops; the session is Idle afterwards.
    KyReference<KySession> recordSession(int frames);
    // A session "sub" with one log data file per source, each holding the
    // records of 1 ms .. 20 ms.
    KyReference<KySession> writtenSession(const QString& sub, const QList<KyDataSource*>& sources);

    QTemporaryDir* m_dir = nullptr;
    KyReference<RecordingProject> m_project;
    KyReference<KyTestPacketSource> m_source;
    KyReference<KyTestClock> m_clock;
    QStringList m_projectLog;
};

void TestKySessionRecord::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = KyReference<RecordingProject>(new RecordingProject(QStringLiteral("P"), m_dir->path()));
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_projectLog << m; });
    m_source = KyReference<KyTestPacketSource>(new KyTestPacketSource(m_project.data(), 7));
    m_project->addDataSource(m_source.data());
    m_clock = KyReference<KyTestClock>(new KyTestClock);
    m_source->setDrivenClock(m_clock.data());
    // One test object serves the whole run, so the list still holds what earlier tests logged, and
    // later searches in it would find those messages.
    m_projectLog.clear();
}

void TestKySessionRecord::cleanup()
{
    if (m_source) {
        m_source->stop();
        // The source must be at rest before the project, the clock and, last of all, the directory
        // it works with are released.
        m_source->waitForIdle();
    }
    m_project.reset();
    m_source.reset();
    m_clock.reset();
    delete m_dir;
    m_dir = nullptr;
}

// Returns a null reference as soon as a step fails, which callers have to check; QVERIFY cannot be
// used here because it returns without a value.
KyReference<KySession> TestKySessionRecord::recordSession(int frames)
{
    // The pause comes ahead of the frames, so prepare() readies the source without a frame going
    // by. Recording is then set up in full before resume(), and the first frame cannot be missed.
    m_source->addPause();
    // First time and step are both 1000 us: 20 frames lie at 1000, 2000 .. 20000, and 100 frames
    // end at 100000.
    m_source->addFrames(frames, 1000, 1000);
    if (!m_source->prepare(m_clock.data()) || !m_source->waitUntilPaused(2000))
        return {};
    KyReference<KySession> session(new KySession(KyReference<KyTimerBase>(m_clock.data())));
    session->setObjectID(m_project->nextObjectID());
    if (!session->startRecord(m_project.data(), QStringLiteral("Run"), QString()))
        return {};
    m_project->setCurrentSession(session.data());
    m_project->setCurrentState(KyProject::Recording);
    m_source->resume();
    // stop() has to wait until the frames are used up, otherwise length and file size would depend
    // on how far the source had got.
    if (!m_source->waitUntilConsumed(5000))
        return {};
    session->stop(m_project.data());
    m_project->setCurrentState(KyProject::Idle);
    return session;
}

void TestKySessionRecord::recordInTakenSecond()
{
    // Every name the next few seconds could give is taken already, as when a
    // record restarts within the second of the previous one.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // At 12:00:00 this takes the names of 11:59:59 to 12:00:03, so a record that begins a little
    // later still meets a taken name. Only plain names are taken, which leaves the one ending in
    // _2 free.
    for (int s = -1; s <= 3; ++s) {
        taken << QStringLiteral("session_") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd_hhmmss"));
        QVERIFY(QDir(m_dir->path()).mkpath(taken.last()));
    }
    KyReference<KySession> session = recordSession(5);
    QVERIFY(session);
    const QString directory = session->getSessionSubDirectory();
    QVERIFY2(!taken.contains(directory), qPrintable(directory));
    QVERIFY(directory.endsWith(QLatin1String("_2")));
    QCOMPARE(session->getLogDataFileList().size(), 1);
    QVERIFY(session->getLogDataFileList().first()->fileExists());
}

void TestKySessionRecord::recordAndStop()
{
    m_source->addPause();
    m_source->addFrames(100, 1000, 1000);
    QVERIFY(m_source->prepare(m_clock.data()));
    QVERIFY(m_source->waitUntilPaused(2000));

    KyReference<KySession> session(new KySession(KyReference<KyTimerBase>(m_clock.data())));
    session->setObjectID(m_project->nextObjectID());
    QVERIFY(session->startRecord(m_project.data(), QStringLiteral("Run"), QStringLiteral("r")));
    m_project->setCurrentSession(session.data());
    m_project->setCurrentState(KyProject::Recording);
    QVERIFY(session->isRecording());
    QCOMPARE(session->count(), 1);
    const QString dir = m_project->getRecordDirectory() + QLatin1Char('/') + session->getSessionSubDirectory();
    QVERIFY(session->getSessionSubDirectory().startsWith(QStringLiteral("session_")));
    QVERIFY(QFile::exists(dir + QStringLiteral("/Session.recording")));

    m_source->resume();
    QVERIFY(m_source->waitUntilConsumed(5000));
    // One tick of the metadata timer.
    const QString metadata = dir + QStringLiteral("/Pelkora.session");
    // The macro keeps the event loop running while it polls, which the metadata timer needs to
    // fire; a plain sleep would block it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(metadata), 3000);
    QDomElement data = sessionData(metadata);
    QCOMPARE(data.attribute(QStringLiteral("is_recording")), QStringLiteral("1"));
    // During a recording the length stays 0 and the elapsed time carries the progress; after
    // stop() the length is set and the elapsed time is gone.
    QCOMPARE(data.attribute(QStringLiteral("time_length_in_us")), QStringLiteral("0"));
    QCOMPARE(data.attribute(QStringLiteral("elapsed_time_in_us")).toLongLong(), m_clock->elapsedInUs());
    QCOMPARE(data.firstChildElement(QStringLiteral("LogFile")).attribute(QStringLiteral("source_type")),
             QStringLiteral("test-packet"));

    // The last of the 100 frames lies at 1000 + 99 * 1000 = 100000 us, which is both the stop
    // position and the end time.
    const qint64 position = session->stop(m_project.data());
    QCOMPARE(position, qint64(100000));
    QVERIFY(!session->isRecording());
    QCOMPARE(session->getEndTimeInUs(), qint64(100000));
    QVERIFY(!QFile::exists(dir + QStringLiteral("/Session.recording")));
    data = sessionData(metadata);
    QVERIFY(!data.hasAttribute(QStringLiteral("is_recording")));
    QVERIFY(!data.hasAttribute(QStringLiteral("elapsed_time_in_us")));
    // The two checks above would also pass on a null element; this value shows that the file was
    // really read.
    QCOMPARE(data.attribute(QStringLiteral("time_length_in_us")), QStringLiteral("100000"));
    QCOMPARE(data.attribute(QStringLiteral("short_name")), QStringLiteral("r"));
    // The earlier version is the backup.
    QCOMPARE(sessionData(metadata + QStringLiteral(".backup")).attribute(QStringLiteral("is_recording")),
             QStringLiteral("1"));
    const KyReference<KyLogDataFile> file = session->getLogFile(0);
    // The header takes 8 + 4 + 38 = 50 bytes and one record follows per frame, so a lost or
    // doubled frame shows in the size.
    QCOMPARE(QFileInfo(file->getPathAndFileName()).size(), HeaderSize + 100 * KyTestPacketSource::RecordSize);
    QCOMPARE(session->getTotalSize(), HeaderSize + 100 * KyTestPacketSource::RecordSize);

    // A healthy recorded session passes the check without a repair.
    m_project->setCurrentState(KyProject::Idle);
    m_projectLog.clear();
    QVERIFY(session->checkSessionIntegrity(m_project.data(), false));
    QVERIFY(m_projectLog.isEmpty());
}

void TestKySessionRecord::recordWithoutRecordableSource()
{
    m_source->setDisabled(true);
    KyReference<KySession> session(new KySession(KyReference<KyTimerBase>(m_clock.data())));
    QVERIFY(!session->startRecord(m_project.data(), QString(), QString()));
    QVERIFY(!session->isRecording());
    QCOMPARE(session->getStatusText(), QString());
    // The directory made before the sources were asked stays.
    const QString dir = m_project->getRecordDirectory() + QLatin1Char('/') + session->getSessionSubDirectory();
    QVERIFY(QFileInfo(dir).isDir());
    QVERIFY(!QFile::exists(dir + QStringLiteral("/Session.recording")));
    // qWait() keeps the event loop going, so a metadata timer left running after the failed start
    // would get its chance to write the file checked next.
    QTest::qWait(1100);
    QVERIFY(!QFile::exists(dir + QStringLiteral("/Pelkora.session")));
}

void TestKySessionRecord::playback()
{
    KyReference<KySession> session = recordSession(20);
    QVERIFY(session);
    QVERIFY(session->seekToPosition(m_project.data(), 0));
    m_source->waitForIdle();
    QVERIFY(session->startPlayback(m_project.data()));
    QCOMPARE(session->getStatusText(), QStringLiteral("Playing"));
    session->stop(m_project.data());

    QCOMPARE(session->getStatusText(), QString());
}

void TestKySessionRecord::cloneCroppedSession()
{
    KyReference<KySession> origin = recordSession(100);
    QVERIFY(origin);
    origin->setCommentText(QStringLiteral("A"));
    // The crop bounds count from the start of the recording. Afterwards the length counts from the
    // crop start: 60000 - 20000 = 40000.
    QVERIFY(origin->cropSession(20000, 60000));
    QCOMPARE(origin->getEndTimeInUs(), qint64(40000));

    KyReference<KySession> clone = KySession::cloneSesssionFrom(m_project.data(), origin.data());
    QVERIFY(clone);
    QCOMPARE(clone->getCloneCount(), 1);
    QVERIFY(clone->getSessionSubDirectory().startsWith(QStringLiteral("cloned-sessions/session_")));
    QVERIFY(clone->getSessionSubDirectory().endsWith(QStringLiteral("_1")));
    QCOMPARE(clone->getEndTimeInUs(), qint64(40000));
    QVERIFY(!clone->isCropped());
    QCOMPARE(clone->getStartDateTime(), origin->getStartDateTime().addMSecs(20));
    const QString comment = clone->getCommentText();
    QVERIFY(comment.startsWith(QStringLiteral("A\n---\nSession cloned from: ")));
    // The note gives the bounds in the origin's own times, 20000 and 60000, not as the clone's 0
    // and 40000.
    QVERIFY(comment.endsWith(QStringLiteral("\nStart time(us): 20000\nEnd time(us): 60000")));
    QCOMPARE(clone->count(), 1);
    // Frames lie 1 ms apart, so 20 ms .. 60 ms with both bounds are 41 records; the limits 39 and
    // 42 allow for both bounds falling out or one record more.
    const qint64 size = QFileInfo(clone->getLogFile(0)->getPathAndFileName()).size();
    // The records of 20 ms .. 60 ms, give or take the one at each bound.
    QVERIFY2(size >= HeaderSize + 39 * KyTestPacketSource::RecordSize
                 && size <= HeaderSize + 42 * KyTestPacketSource::RecordSize,
             qPrintable(QString::number(size)));
    const QDomElement data = sessionData(clone->getSessionMetadataPath(m_project.data()));
    QCOMPARE(data.attribute(QStringLiteral("clone_count_id")), QStringLiteral("1"));

    // A second clone of the same origin takes the next number.
    KyReference<KySession> second = KySession::cloneSesssionFrom(m_project.data(), origin.data());
    QVERIFY(second);
    QVERIFY(second->getSessionSubDirectory().endsWith(QStringLiteral("_2")));
}

// The origin has a single log file, so its failed copy leaves nothing to keep: the result is null
// and no clone directory may remain.
void TestKySessionRecord::failedCloneLeavesNothing()
{
    KyReference<KySession> origin = recordSession(20);
    QVERIFY(origin);
    QFile file(origin->getLogFile(0)->getPathAndFileName());
    // ReadWrite keeps the contents, so just the first 8 bytes change; WriteOnly would truncate the
    // file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(8, '\0')); // wrong magic: the copy fails
    file.close();
    QStringList log;
    connect(origin.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

    KyReference<KySession> clone = KySession::cloneSesssionFrom(m_project.data(), origin.data());
    QVERIFY(!clone);
    QVERIFY(log.join('\n').contains(QStringLiteral("ERROR: failed to clone log-data-file: ")));
    const QDir cloned(m_project->getRecordDirectory() + QStringLiteral("/cloned-sessions"));
    QVERIFY(!cloned.exists() || cloned.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Needs no recording: writeLogFile() puts the records at 1000, 2000 .. 20000 us into the files,
// which can then be damaged or moved before the session is checked or cloned.
KyReference<KySession> TestKySessionRecord::writtenSession(const QString& sub, const QList<KyDataSource*>& sources)
{
    KyReference<KySession> session = kyMakeTestSession(m_project.data(), sub, sources);
    QVector<qint64> times;
    for (int i = 1; i <= 20; ++i)
        times << i * 1000;
    for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList())
        KyTestPacketSource::writeLogFile(f->getPathAndFileName(), times);
    return session;
}

// One file that cannot be copied does not cost the others: the clone keeps
// what could be copied and no partial file.
void TestKySessionRecord::cloneGoesOnAfterFailedFile()
{
    KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data(), 8));
    m_project->addDataSource(other.data());
    KyReference<KySession> origin = writtenSession(QStringLiteral("two"), {m_source.data(), other.data()});
    // The log files follow the order of the source list, so index 1 belongs to `other` and the
    // surviving copy must come from m_source.
    QFile damaged(origin->getLogFile(1)->getPathAndFileName());
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    damaged.write(QByteArray(8, '\0')); // wrong magic: this copy fails
    damaged.close();
    QStringList log;
    connect(origin.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

    KyReference<KySession> clone = KySession::cloneSesssionFrom(m_project.data(), origin.data());
    QVERIFY(clone);
    QCOMPARE(clone->count(), 1);
    QCOMPARE(clone->getLogFile(0)->getSource().data(), static_cast<KyDataSource*>(m_source.data()));
    const QDir directory(m_project->getRecordDirectory() + QLatin1Char('/') + clone->getSessionSubDirectory());
    QCOMPARE(directory.entryList({QStringLiteral("log_data_*")}), QStringList{clone->getLogFile(0)->getFileName()});
    QCOMPARE(log.filter(QStringLiteral("ERROR: failed to clone log-data-file: ")).size(), 1);
    QDomElement data = sessionData(clone->getSessionMetadataPath(m_project.data()));
    QCOMPARE(data.elementsByTagName(QStringLiteral("LogFile")).size(), 1);
}

// The length column is the session end expected after the check: 20 readable records give 20000,
// and with the last one damaged 19 remain, which gives 19000.
void TestKySessionRecord::recoveryOutcome_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("badLastRecord");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("message");
    QTest::newRow("intact, forced") << true << false << qint64(20000) << "has been fixed and recovered";
    // The repair fails on the last record: reported, and the session keeps
    // the length of what can be read.
    QTest::newRow("bad length byte, left recording") << false << true << qint64(19000) << "could not be fully recovered";
}

// With force the check is asked for outright; without it a left marker file leads to the repair.
// recordAndStop() covers the remaining case, neither force nor marker, where nothing is repaired.
void TestKySessionRecord::recoveryOutcome()
{
    QFETCH(bool, force);
    QFETCH(bool, badLastRecord);
    QFETCH(qint64, length);
    QFETCH(QString, message);
    KyTestDialogProvider dialogs;
    KyReference<KySession> session = writtenSession(QStringLiteral("rec"), {m_source.data()});
    const QString path = session->getLogFile(0)->getPathAndFileName();
    if (badLastRecord) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The last record starts one RecordSize before the end, here at 50 + 19 * RecordSize, and
        // the offset 24 counts from there.
        QVERIFY(f.seek(f.size() - KyTestPacketSource::RecordSize + 24)); // the length byte
        f.write("\xff", 1);
    }
    if (!force) {
        QFile marker(m_project->getRecordDirectory() + QStringLiteral("/rec/Session.recording"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    QSignalSpy seek(m_project.data(), &KyProject::startSeek);

    // The call returns true for both rows, even when the last record is lost; the difference shows
    // in the length and the message.
    QVERIFY(session->checkSessionIntegrity(m_project.data(), force));
    m_source->waitForIdle();

    QCOMPARE(session->getEndTimeInUs(), length);
    QCOMPARE(session->count(), 1);
    QVERIFY2(!m_projectLog.filter(message).isEmpty(), qPrintable(m_projectLog.join('\n')));
    if (badLastRecord)
        QVERIFY(m_projectLog.filter(QStringLiteral("has been fixed and recovered")).isEmpty());
    // A forced check leaves the session at 0 with fresh views.
    QCOMPARE(seek.count(), force ? 1 : 0);
    if (force)
        QCOMPARE(m_project->getCurrentSession(), session.data());
}

// A log data file that links out of the record directory is neither
// repaired nor copied.
void TestKySessionRecord::linkedLogFileRefused()
{
    KyReference<KySession> session = writtenSession(QStringLiteral("lnk"), {m_source.data()});
    const KyReference<KyLogDataFile> file = session->getLogFile(0);
    QTemporaryDir elsewhere; // the record directory is m_dir itself
    const QString outside = elsewhere.filePath(QStringLiteral("outside.log"));
    QVERIFY(QFile::rename(file->getPathAndFileName(), outside));
    QFile tail(outside);
    QVERIFY(tail.open(QIODevice::Append));
    // The four extra bytes are an incomplete record, which a repair would cut off. Without them an
    // unchanged file would prove nothing.
    tail.write("torn");
    tail.close();
    const QByteArray before = [&] {
        QFile f(outside);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The session's file name now leads to the moved file, so it can still be opened; the refusal
    // has to come from where the link points.
    QVERIFY(QFile::link(outside, file->getPathAndFileName()));

    qint64 end = -1;
    // The source is asked directly first, then through a clone. The session has no other log file,
    // so refusing this one leaves nothing to clone and the result is null.
    QVERIFY(!m_source->checkAndRecoverLogFile(file.data(), end));
    QVERIFY(!KySession::cloneSesssionFrom(m_project.data(), session.data()));
    QFile after(outside);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before); // not cut back to whole records
    QVERIFY2(!m_projectLog.filter(QStringLiteral("log data file refused")).isEmpty(), qPrintable(m_projectLog.join('\n')));
}

QTEST_MAIN(TestKySessionRecord)
#include "tst_kysessionrecord.moc"
