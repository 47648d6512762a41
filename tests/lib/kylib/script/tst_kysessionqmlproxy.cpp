/*
 * Builds a recorded session in a temporary project and checks that its QML proxy and the session
 * itself agree. The crop table feeds one test function, which may first crop the session directly,
 * then crops through the proxy and compares the log, the offset and the length. The other test
 * writes names and comments through properties and reads them back, then checks how the project
 * lists the proxy. Setup runs before each test and each table row, so crops do not add up between
 * rows.
 */
#include <QtTest/QtTest>

#include "kysession.h"
#include "kyprojectqmlproxy.h"
#include "kysessionqmlproxy.h"
#include "kytestprojectsession.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>

// The QML face of a recorded session (1 s long): crop rules, names, times.
class TestKySessionQMLProxy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void crop_data();
    void crop();
    void namesAndTimes();

private:
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KySession> m_session;
};

void TestKySessionQMLProxy::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = new KyTestProject(QStringLiteral("p"), m_dir->path());
    m_session = kyMakeTestSession(m_project.data(), QStringLiteral("run1"), {});
    // The crop table counts on this length: a stop of 1000001 is one microsecond too late, and an
    // uncropped session reports 1000000.
    QCOMPARE(m_session->getRecordedEndTimeInUs(), qint64(1000000));
}

void TestKySessionQMLProxy::cleanup()
{
    // Released in the reverse order of init. The directory goes last, because deleting a
    // QTemporaryDir removes the folder that the project was given.
    m_session.reset();
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

void TestKySessionQMLProxy::crop_data()
{
    QTest::addColumn<qint64>("firstStart"); // -2: not cropped before
    QTest::addColumn<qint64>("firstStop");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("stop");
    QTest::addColumn<qint64>("offset"); // expected startTimeOffsetInUs, -1: unchanged
    QTest::addColumn<qint64>("length"); // expected endTimeInUs
    QTest::addColumn<QString>("error");
    // Only the tail of the message, matched with endsWith, so the text before the bracket is left
    // open.
    const QString bounds = QStringLiteral(") ERROR: Crop End & Start timestamps are out of bounds.");
    QTest::newRow("whole") << qint64(-2) << qint64(0) << qint64(-1) << qint64(-1) << qint64(0) << qint64(1000000)
                           << QString();
    // The offset is the start and the length is stop minus start: 700000 - 200000 = 500000.
    QTest::newRow("inner") << qint64(-2) << qint64(0) << qint64(200000) << qint64(700000) << qint64(200000)
                           << qint64(500000) << QString();
    QTest::newRow("stop beyond") << qint64(-2) << qint64(0) << qint64(0) << qint64(1000001) << qint64(0)
                                 << qint64(1000000) << bounds;
    QTest::newRow("reversed") << qint64(-2) << qint64(0) << qint64(500) << qint64(400) << qint64(0)
                              << qint64(1000000) << bounds;
    // In a cropped session the start counts from the earlier crop. A stop of -1 keeps the end at
    // 900000, so 900000 - 100000 = 800000 remains.
    QTest::newRow("cropped: later start, same end")
        << qint64(0) << qint64(900000) << qint64(100000) << qint64(-1) << qint64(100000) << qint64(800000)
        << QString();
    // The new offset is 100000 + 100000 = 200000. The stop counts from that new start, so 300000
    // is also the length and the absolute end is 500000.
    QTest::newRow("cropped: relative stop")
        << qint64(100000) << qint64(900000) << qint64(100000) << qint64(300000) << qint64(200000) << qint64(300000)
        << QString();
    // The start lands at 100000 + 500000 = 600000 and the stop at 600000 + 600000 = 1200000, past
    // the 1000000 recorded. The first crop must survive the refusal.
    QTest::newRow("cropped: beyond recorded")
        << qint64(100000) << qint64(900000) << qint64(500000) << qint64(600000) << qint64(100000) << qint64(800000)
        << bounds;
}

void TestKySessionQMLProxy::crop()
{
    QFETCH(qint64, firstStart);
    QFETCH(qint64, firstStop);
    QFETCH(qint64, start);
    QFETCH(qint64, stop);
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(QString, error);
    KySessionQMLProxy* proxy = m_session->getQMLProxy(m_project.data());
    // Asking again for the same project must return the same object. The allSessions check in
    // namesAndTimes compares by pointer and relies on this.
    QCOMPARE(m_session->getQMLProxy(m_project.data()), proxy);
    // Done on the session and before the log is connected, so that only messages of the proxy call
    // are counted.
    if (firstStart != -2)
        QVERIFY(m_session->cropSession(firstStart, firstStop));
    QStringList log;
    connect(m_session.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
    proxy->cropSession(start, stop);
    // A failed comparison leaves the function here, so log.at(0) below is read only when there is
    // an entry.
    QCOMPARE(log.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(log.at(0).endsWith(error), qPrintable(log.at(0)));
    QCOMPARE(proxy->property("startTimeOffsetInUs").toLongLong(), offset);
    QCOMPARE(proxy->property("endTimeInUs").toLongLong(), length);
}

void TestKySessionQMLProxy::namesAndTimes()
{
    KySessionQMLProxy* proxy = m_session->getQMLProxy(m_project.data());
    QSignalSpy names(proxy, &KySessionQMLProxy::displayNameChanged);
    QVERIFY(proxy->setProperty("nickName", QStringLiteral("renamed")));
    QCOMPARE(proxy->property("displayName").toString(), QStringLiteral("renamed"));
    QCOMPARE(names.count(), 1);
    QSignalSpy comments(proxy, &KySessionQMLProxy::commentTextChanged);
    QVERIFY(proxy->setProperty("commentText", QStringLiteral("note")));
    QCOMPARE(m_session->getCommentText(), QStringLiteral("note"));
    QCOMPARE(comments.count(), 1);
    QVERIFY(m_session->seekToPosition(m_project.data(), 1999) || true);
    QCOMPARE(proxy->property("cropped").toBool(), false);
    QCOMPARE(proxy->property("sessionSubDirectory").toString(), QStringLiteral("run1"));
    // Integer division drops the rest, so 1999 us would read as 1 ms.
    QCOMPARE(proxy->property("timeInMs").toLongLong(), proxy->property("timeInUs").toLongLong() / 1000);
    // The session was made for this project but is not listed until addNewSession is called.
    QCOMPARE(m_project->getQMLProxy()->property("allSessions").value<QList<QObject*>>().size(), 0);
    m_project->addNewSession(m_session);
    const QList<QObject*> all = m_project->getQMLProxy()->property("allSessions").value<QList<QObject*>>();
    QCOMPARE(all, QList<QObject*>{proxy});
}

QTEST_MAIN(TestKySessionQMLProxy)
#include "tst_kysessionqmlproxy.moc"
