#include <QtTest/QtTest>

#include "kybookmark.h"
#include "kydata.h"
#include "kylogdatafile.h"
#include "kymarkerlist.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysessionmetadatafile.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestprojectfixture.h"
#include "kytesttrigger.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

namespace {

// A test trigger without a source that runs action.
KyTestTrigger* newActionTrigger(KyProject* project, int action)
{
    KyTestTrigger* trigger = new KyTestTrigger(project, nullptr);
    trigger->setActionID(action);
    return trigger;
}

// Bytes of the test source's file header: magic, length, UTF-16 text.
constexpr qint64 HeaderSize = 8 + 4 + 2 * 19;

// Session directories are named after the start second: a second session
// needs a new second.
void waitForNextSecond()
{
    const QString now = QTime::currentTime().toString(QStringLiteral("hhmmss"));
    (void)QTest::qWaitFor([&now]() { return QTime::currentTime().toString(QStringLiteral("hhmmss")) != now; }, 1500);
}

QStringList bookmarkTexts(KySession* session)
{
    QStringList out;
    for (const KyReference<KyBookmark>& b : session->getBookmarkList())
        out << b->getCommentText();
    return out;
}

} // namespace

// Records, breaks, trigger actions and playback of a project driven by a real
// packet source.
class TestKyProjectRecord : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordWithPreTrigger();
    void recordLimit_data();
    void recordLimit();
    void breakIntoNewSession();
    void triggerActions();
    void playToEndThenRewind();
    void pauseResumeAndSeek();
    void sourceLetsGoOfTheFileOfAGoneSession_data();
    void sourceLetsGoOfTheFileOfAGoneSession();
};

void TestKyProjectRecord::init()
{
    initProject();
}

void TestKyProjectRecord::cleanup()
{
    cleanupProject();
}

void TestKyProjectRecord::recordWithPreTrigger()
{
    QTemporaryDir records;
    m_project->setProjectRecordDirectory(records.path());
    m_project->setPreTriggerTime(200);
    m_project->getMarkerList()->setMarkerText(QStringLiteral("marker0"), QStringLiteral("Start"), true);
    QVERIFY(arm());
    // Not in Idle: the pre-trigger time stays.
    m_project->setPreTriggerTime(5);
    QCOMPARE(m_project->getPreTriggerTime(), 200);

    // Marked 400 ms before the record: outside the kept window.
    m_project->mark(QStringLiteral("marker0"));
    QTest::qWait(400);
    // Frames and a mark within the window are kept.
    feedFrames(10);
    QVERIFY(m_source->waitUntilConsumed(2000));
    m_project->mark(QStringLiteral("marker0"));
    QCOMPARE(m_project->getRecordSessionBookmarkList().size(), 2);

    QSignalSpy sessions(m_project.data(), &KyProject::currentSessionChanged);
    QVERIFY(m_project->startRecord(QStringLiteral("Run"), QStringLiteral("r1")));
    QCOMPARE(m_project->getCurrentState(), KyProject::Recording);
    KyReference<KySession> session(m_project->getCurrentSession());
    QVERIFY(session);
    QCOMPARE(sessions.count(), 1);
    QCOMPARE(m_project->getAllSessionList().size(), 1);
    QVERIFY(session->getObjectID() != KyComponent::InvalidObjectID);

    // The record directory is the base of the new session's files.
    const KyReference<KyLogDataFile> file = session->getLogFile(0);
    QVERIFY(file);
    QVERIFY(file->getPathAndFileName().startsWith(records.path() + QLatin1Char('/')));

    QSignalSpy recorded(m_project.data(), &KyProject::newSessionRecorded);
    QTest::qWait(50);
    m_project->stop();
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(m_project->getCurrentSession(), session.data());

    // The frames from before the record start are in the file.
    QVERIFY(QFileInfo(file->getPathAndFileName()).size() >= HeaderSize + 10 * KyTestPacketSource::RecordSize);
    // Only the mark inside the window reached the session, at its distance
    // from the kept start (about 200 ms).
    QCOMPARE(bookmarkTexts(session.data()), QStringList(QStringLiteral("Start #2")));
    const KyReference<KyBookmark> mark = session->getBookmarkList().first();
    QVERIFY(mark->isLocked());
    QVERIFY2(mark->getPositionInUs() >= 150000 && mark->getPositionInUs() <= 200000,
             qPrintable(QString::number(mark->getPositionInUs())));
    QVERIFY(QFileInfo::exists(session->getSessionMetadataPath(m_project.data())));
}

void TestKyProjectRecord::recordLimit_data()
{
    QTest::addColumn<bool>("continueInNewSession");
    QTest::addColumn<bool>("returnToArmed");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("limitInMs");

    // A new session needs a new second for its directory name.
    QTest::newRow("new session") << true << false << int(KyProject::Recording) << 2 << 1000;
    QTest::newRow("return to armed") << false << true << int(KyProject::Armed) << 1 << 300;
    QTest::newRow("stop") << false << false << int(KyProject::Idle) << 1 << 300;
}

void TestKyProjectRecord::recordLimit()
{
    QFETCH(bool, continueInNewSession);
    QFETCH(bool, returnToArmed);
    QFETCH(int, state);
    QFETCH(int, sessions);
    QFETCH(int, limitInMs);

    m_project->setMaxRecordingTime(2);
    QCOMPARE(m_project->getMaxRecordingTime(), 5);
    QSignalSpy changed(m_project.data(), &KyComponent::propertyChanged);
    m_project->setLimitRecordTime(true);
    QCOMPARE(changed.count(), 2);
    m_project->setContinueRecordInANewSession(continueInNewSession);
    m_project->setReturnToArmedAfterTrigger(returnToArmed);
    KyReference<KyTestTrigger> starter(newActionTrigger(m_project.data(), KyProject::StartRecord));
    m_project->addTrigger(starter.data());

    QVERIFY(arm());
    QVERIFY(m_project->startRecord(QString(), QString()));
    KyReference<KySession> first(m_project->getCurrentSession());
    QTimer* limit = m_project->recordLimitTimer();
    QVERIFY(limit);
    QVERIFY(limit->isActive());
    QCOMPARE(limit->interval(), 5000);
    QVERIFY(limit->isSingleShot());
    // Shorter than the minimum of five seconds.
    limit->start(limitInMs);
    const int startsBefore = starter->starts;

    QSignalSpy breaks(m_project.data(), &KyProject::recordBreak);
    QSignalSpy recorded(m_project.data(), &KyProject::newSessionRecorded);
    QTRY_VERIFY_WITH_TIMEOUT(recorded.count() == 1, 3000);
    QCOMPARE(int(m_project->getCurrentState()), state);
    QCOMPARE(m_project->getAllSessionList().size(), sessions);
    QCOMPARE(first->getCommentText(), QStringLiteral("Record stopped, maximum record time reached (5 seconds)\n"));
    QVERIFY(first->getEndTimeInUs() >= (limitInMs - 50) * 1000);
    if (continueInNewSession) {
        QCOMPARE(breaks.count(), 1);
        KySession* next = m_project->getCurrentSession();
        QVERIFY(next && next != first.data());
        QCOMPARE(breaks.first().first().toLongLong(), next->getRecordStartTimeOffsetInUs());
        QCOMPARE(m_project->getRecordTimerStartOffsetInUs(), next->getRecordStartTimeOffsetInUs());
        // The limit counts again for the new session.
        QVERIFY(limit->isActive());
        QCOMPARE(limit->interval(), 5000);
        QVERIFY(m_log.contains(
            QStringLiteral("(P) Maximum recording time reached, splitting into a new session ... ")));
    } else if (returnToArmed) {
        QCOMPARE(breaks.count(), 1);
        QVERIFY(!m_project->getCurrentSession());
        // Triggers re-armed for the next record.
        QCOMPARE(starter->starts, startsBefore + 1);
    } else {
        QCOMPARE(breaks.count(), 0);
        QCOMPARE(m_project->getCurrentSession(), first.data());
    }
    // Switching the limit off drops the timer.
    m_project->setLimitRecordTime(false);
    QVERIFY(!m_project->recordLimitTimer());
}

void TestKyProjectRecord::breakIntoNewSession()
{
    QVERIFY(arm());
    KyReference<KyTestTrigger> bookmarker(newActionTrigger(m_project.data(), KyProject::SetBookmark));
    bookmarker->setNickName(QStringLiteral("B"));
    m_project->addTrigger(bookmarker.data());
    QVERIFY(m_project->startRecord(QString(), QString()));
    KyReference<KySession> first(m_project->getCurrentSession());
    feedFrames(10);
    QTest::qWait(100);
    bookmarker->fire(QStringLiteral("now"));
    QCOMPARE(m_project->getRecordSessionBookmarkList().size(), 1);

    QSignalSpy breaks(m_project.data(), &KyProject::recordBreak);
    QSignalSpy recorded(m_project.data(), &KyProject::newSessionRecorded);
    waitForNextSecond();
    QVERIFY(m_project->breakRecord(true));
    QCOMPARE(m_project->getCurrentState(), KyProject::Recording);
    KyReference<KySession> second(m_project->getCurrentSession());
    QVERIFY(second && second != first);
    QVERIFY(second->getObjectID() != first->getObjectID());
    QCOMPARE(m_project->getAllSessionList().size(), 2);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(breaks.count(), 1);
    QCOMPARE(breaks.first().first().toLongLong(), second->getRecordStartTimeOffsetInUs());
    QCOMPARE(m_project->getRecordTimerStartOffsetInUs(), second->getRecordStartTimeOffsetInUs());
    // The pending bookmark went to the ended session, also into its file.
    QVERIFY(m_project->getRecordSessionBookmarkList().isEmpty());
    QCOMPARE(bookmarkTexts(first.data()), QStringList(QStringLiteral("B")));
    QDomDocument metadata;
    QVERIFY(KySessionMetadataFile::read(first->getSessionMetadataPath(m_project.data()), metadata));
    QCOMPARE(metadata.elementsByTagName(QStringLiteral("Bookmark")).size(), 1);

    // Without continuation the project is Armed with no current session.
    QVERIFY(m_project->breakRecord(false));
    QCOMPARE(m_project->getCurrentState(), KyProject::Armed);
    QVERIFY(!m_project->getCurrentSession());
    QCOMPARE(breaks.count(), 2);
    QCOMPARE(recorded.count(), 2);
    QVERIFY(bookmarkTexts(second.data()).isEmpty());
    QVERIFY(second->getEndTimeInUs() > 0);
}

void TestKyProjectRecord::triggerActions()
{
    m_project->getMarkerList()->setMarkerText(QStringLiteral("marker1"), QStringLiteral("Gear"), true);
    KyReference<KyTestTrigger> starter(newActionTrigger(m_project.data(), KyProject::StartRecord));
    KyReference<KyTestTrigger> stopper(newActionTrigger(m_project.data(), KyProject::StopRecord));
    KyReference<KyTestTrigger> logger(newActionTrigger(m_project.data(), KyProject::LogEvent));
    logger->setMarkerIndex(1);
    KyReference<KyTestTrigger> bookmarker(newActionTrigger(m_project.data(), KyProject::SetBookmark));
    bookmarker->setCommentText(QStringLiteral("second line"));
    starter->setObjectID(77);
    for (KyTestTrigger* t : {starter.data(), stopper.data(), logger.data(), bookmarker.data()})
        m_project->addTrigger(t);
    // Every trigger gets a new id and its place as display index.
    QVERIFY(starter->getObjectID() != 77);
    QCOMPARE(bookmarker->getDisplayIndex(), 3);

    // Stop record while Armed is ignored; arming starts all but it.
    QVERIFY(arm());
    QCOMPARE(starter->starts, 1);
    QCOMPARE(stopper->starts, 0);
    QCOMPARE(stopper->resets, 1);
    stopper->fire(QStringLiteral("early"));
    QCOMPARE(m_project->getCurrentState(), KyProject::Armed);

    starter->fire(QStringLiteral("speed > 10"));
    QCOMPARE(m_project->getCurrentState(), KyProject::Recording);
    QCOMPARE(stopper->starts, 1);
    KyReference<KySession> session(m_project->getCurrentSession());
    // Start record while Recording is ignored.
    starter->fire(QStringLiteral("again"));
    QCOMPARE(m_project->getAllSessionList().size(), 1);

    logger->fire(QStringLiteral("gear"));
    bookmarker->fire(QStringLiteral("mark"));
    const QList<KyReference<KyBookmark>> pending = m_project->getRecordSessionBookmarkList();
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending.at(0)->getCommentText(), QStringLiteral("Gear #1"));
    QCOMPARE(pending.at(1)->getCommentText(), QStringLiteral("test trigger\nsecond line"));
    QVERIFY(pending.at(1)->isLocked());

    emit starter->triggered(7);
    QCOMPARE(lastLog(), QStringLiteral("(P) ERROR: Invalid trigger action ID: 7"));

    QSignalSpy recorded(m_project.data(), &KyProject::newSessionRecorded);
    stopper->fire(QStringLiteral("speed < 1"));
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(session->getCommentText(),
             QStringLiteral("Record started by a trigger\nspeed > 10\nRecord stopped by a trigger\nspeed < 1\n"));
    QCOMPARE(bookmarkTexts(session.data()),
             QStringList({QStringLiteral("Gear #1"), QStringLiteral("test trigger\nsecond line")}));

    // With return to armed the stop trigger leaves the project Armed, the
    // other triggers started again.
    m_project->setReturnToArmedAfterTrigger(true);
    QVERIFY(arm());
    waitForNextSecond();
    starter->fire(QStringLiteral("go"));
    QCOMPARE(m_project->getCurrentState(), KyProject::Recording);
    const int starts = starter->starts;
    stopper->fire(QStringLiteral("halt"));
    QCOMPARE(m_project->getCurrentState(), KyProject::Armed);
    QCOMPARE(starter->starts, starts + 1);
    QCOMPARE(m_project->getAllSessionList().size(), 2);
}

void TestKyProjectRecord::playToEndThenRewind()
{
    KySession* session = recordSession();
    QVERIFY(session);
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    QCOMPARE(m_project->getCurrentElapsedTimeInUs(), qint64(0));

    QSignalSpy finished(m_project.data(), &KyProject::playbackFinished);
    QSignalSpy times(m_project.data(), &KyProject::playTimeUpdated);
    QVERIFY(m_project->playSession(session));
    QCOMPARE(m_project->getCurrentState(), KyProject::Playing);
    QVERIFY(finished.wait(3000));
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    const QList<QVariant> last = times.last();
    QCOMPARE(last.at(0).toLongLong(), session->getEndTimeInUs());
    QCOMPARE(last.at(1).toLongLong(), session->getEndTimeInUs());
    QCOMPARE(m_project->getCurrentElapsedTimeInUs(), session->getEndTimeInUs());

    // The next play first goes back to the start, then plays.
    QSignalSpy states(m_project.data(), &KyProject::stateChanged);
    QVERIFY(m_project->playSession(session));
    QCOMPARE(m_project->getCurrentState(), KyProject::Rewind);
    QTRY_COMPARE_WITH_TIMEOUT(m_project->getCurrentState(), KyProject::Playing, 3000);
    QCOMPARE(states.at(0).at(1).value<KyProject::State>(), KyProject::Rewind);
    QCOMPARE(states.at(1).at(1).value<KyProject::State>(), KyProject::Playing);
    QVERIFY(finished.wait(3000));

    // A seek after the end clears the rewind: play starts at the position.
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QVERIFY(m_project->seekToPositionForSession(session, 50000));
    QVERIFY(seekDone.wait(3000));
    states.clear();
    QVERIFY(m_project->playSession(session));
    QCOMPARE(states.count(), 1);
    QCOMPARE(m_project->getCurrentState(), KyProject::Playing);
}

void TestKyProjectRecord::pauseResumeAndSeek()
{
    KySession* session = recordSession();
    QVERIFY(session);
    QVERIFY(m_project->playSession(session));
    // The playback clock starts 50 ms before the position.
    QTest::qWait(80);
    QSignalSpy times(m_project.data(), &KyProject::playTimeUpdated);
    QVERIFY(m_project->pause());
    QCOMPARE(m_project->getCurrentState(), KyProject::Pause);
    const qint64 paused = times.last().at(0).toLongLong();
    QVERIFY2(paused > 0 && paused < session->getEndTimeInUs(), qPrintable(QString::number(paused)));
    QCOMPARE(m_project->getCurrentElapsedTimeInUs(), paused);

    // A seek in Pause keeps the state and ends with seekDone.
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QVERIFY(m_project->seekToPositionForSession(session, 20000));
    QCOMPARE(m_project->getCurrentState(), KyProject::Pause);
    QVERIFY(seekDone.wait(3000));
    // Outside the session the seek fails and the position stays.
    QVERIFY(!m_project->seekToPositionForSession(session, session->getEndTimeInUs() + 1));
    QCOMPARE(m_project->getCurrentElapsedTimeInUs(), qint64(20000));

    QVERIFY(m_project->resume());
    QCOMPARE(m_project->getCurrentState(), KyProject::Playing);
    m_project->stop();
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
}

void TestKyProjectRecord::sourceLetsGoOfTheFileOfAGoneSession_data()
{
    QTest::addColumn<QString>("gone");
    QTest::newRow("project released after a seek") << QStringLiteral("project");
    QTest::newRow("project released while seeking") << QStringLiteral("project while seeking");
    QTest::newRow("project released while recording") << QStringLiteral("project while recording");
    QTest::newRow("session deleted after a seek") << QStringLiteral("session");
}

// A view may hold a source beyond the session it sought last (beyond the
// whole project, as a window does until deleted later). The source's worker
// keeps the file of that seek to refill its cache, and the file names its
// session: with the session gone, the source lets the file go and has
// nothing to give until its next seek. A project that goes has stopped its
// sources' work first, whatever they were doing.
void TestKyProjectRecord::sourceLetsGoOfTheFileOfAGoneSession()
{
    QFETCH(QString, gone);
    KySession* session = nullptr;
    if (gone == QLatin1String("project while recording")) {
        QVERIFY(arm() && m_project->startRecord(QStringLiteral("Run"), QString()));
        feedFrames(16);
        QVERIFY(m_source->waitUntilConsumed(3000));
        session = m_project->getCurrentSession();
    } else {
        session = recordSession();
        QVERIFY(session);
        m_source->setSeekCacheSize(2);
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        // At the end: every recorded frame lies at or before the position.
        QVERIFY(m_project->seekToPositionForSession(session, session->getEndTimeInUs()));
        if (gone != QLatin1String("project while seeking")) {
            QVERIFY(seekDone.wait(3000));
            QVERIFY(m_source->getData(0));
        }
    }
    QVERIFY(session);
    const QPointer<KySession> sessionAlive(session);
    const QPointer<KyLogDataFile> fileAlive(session->getLogFile(0).data());
    QVERIFY(fileAlive);

    KyTestDialogProvider dialogs;
    if (gone == QLatin1String("session")) {
        dialogs.yesNoAnswers << true;
        emit session->deleteComponent(session);
        QVERIFY(m_project->getAllSessionList().isEmpty());
    } else {
        m_project.reset();
        QVERIFY(m_source->isIdle());
    }
    QVERIFY(!sessionAlive);
    QVERIFY(!fileAlive);
    for (int index : {0, -1, -5})
        QVERIFY(!m_source->getData(index));
}

QTEST_MAIN(TestKyProjectRecord)
#include "tst_kyprojectrecord.moc"
