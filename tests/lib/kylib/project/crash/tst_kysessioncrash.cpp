#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestpacketsource.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <signal.h>

// A record cut short by SIGKILL: the next opening repairs the session and
// keeps every complete record that reached the file.
class TestKySessionCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedRecordIsRepaired();
};

void TestKySessionCrash::killedRecordIsRepaired()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QProcess child;
    child.start(QStringLiteral(KY_RECORD_CHILD), {dir.path()});
    QVERIFY(child.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains("RECORDING") && waited.elapsed() < 10000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
    }
    QVERIFY2(out.contains("RECORDING"), child.readAllStandardError().constData());
    QTest::qWait(150); // let it write on a bit
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // What the killed record left behind.
    QFile xml(dir.path() + QStringLiteral("/session.xml"));
    QVERIFY(xml.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QVERIFY(doc.setContent(&xml));
    QDomElement element = doc.documentElement();
    const QString sub = element.attribute(QStringLiteral("session_directory"));
    QVERIFY(QFile::exists(dir.path() + QLatin1Char('/') + sub + QStringLiteral("/Session.recording")));

    KyReference<KyProject> project(new KyProject(QStringLiteral("crash"), dir.path()));
    KyReference<KyTestPacketSource> source(new KyTestPacketSource(project.data(), 7));
    project->addDataSource(source.data());
    QStringList log;
    connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

    // The element was written after the record had made its log file.
    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    session->load(project.data(), element);
    QCOMPARE(session->count(), 1);
    const QString path = session->getLogFile(0)->getPathAndFileName();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    constexpr int header = 8 + 4 + 2 * 19;
    const int complete = (before.size() - header) / KyTestPacketSource::RecordSize;
    QVERIFY2(complete > 100, qPrintable(QString::number(before.size())));

    QVERIFY(session->checkSessionIntegrity(project.data(), false));
    QVERIFY(log.join('\n').contains(QStringLiteral("WARNING: session was recording when Pelkora was closed")));
    QVERIFY(log.join('\n').contains(QStringLiteral(" has been fixed and recovered")));
    QVERIFY(!QFile::exists(dir.path() + QLatin1Char('/') + sub + QStringLiteral("/Session.recording")));

    // Every complete record is kept, byte for byte; only a torn tail goes.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    QCOMPARE(after.size(), header + complete * KyTestPacketSource::RecordSize);
    QVERIFY(before.startsWith(after));
    // Frames are 1 ms apart from 1 ms on: the length is the last record's time.
    QCOMPARE(session->getEndTimeInUs(), qint64(complete) * 1000);

    // The repaired session opens cleanly the next time.
    log.clear();
    KyReference<KySession> again(new KySession(project->getRecordTimer()));
    QDomDocument saved;
    QDomElement e = saved.createElement(QStringLiteral("Session"));
    session->save(saved, e);
    again->load(project.data(), e);
    QVERIFY(again->checkSessionIntegrity(project.data(), false));
    QVERIFY(log.isEmpty());
    QCOMPARE(again->getEndTimeInUs(), qint64(complete) * 1000);
}

QTEST_GUILESS_MAIN(TestKySessionCrash)
#include "tst_kysessioncrash.moc"
