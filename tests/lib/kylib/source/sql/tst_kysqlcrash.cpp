#include <QtTest/QtTest>

#include "sqlitefile.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <signal.h>

// A recording killed with SIGKILL in the middle of its batches leaves a
// database that passes the integrity check and holds every committed row.
class TestKySQLCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedRecordingKeepsCommittedRows();
};

void TestKySQLCrash::killedRecordingKeepsCommittedRows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    child.start(QStringLiteral(KY_SQL_RECORD_CHILD), {dir.path()});
    QVERIFY(child.waitForStarted(5000));

    // Wait until a good number of batches is committed, then kill it while
    // it goes on writing.
    QString path;
    qint64 committed = 0;
    QByteArray pending;
    QElapsedTimer waited;
    waited.start();
    while (committed < 20000 && waited.elapsed() < 20000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        pending += child.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("RECORDING "))
                path = QString::fromLocal8Bit(line.mid(10));
            else if (line.startsWith("COMMITTED "))
                committed = line.mid(10).toLongLong();
        }
    }
    QVERIFY2(committed >= 20000, child.readAllStandardError().constData());
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(!path.isEmpty());

    SqliteFile db(path);
    QVERIFY2(db.isOpen(), qPrintable(db.error()));
    QCOMPARE(db.column("PRAGMA integrity_check"), QVariantList{QStringLiteral("ok")});
    // Whole batches, in order, with no gap: rows 0 .. n-1, and at least
    // every row that was seen committed before the kill.
    const QList<QVariantList> summary = db.rows("SELECT count(*), min(value), max(value), max(id) FROM log_data");
    QCOMPARE(summary.size(), 1);
    const qint64 rows = summary.at(0).at(0).toLongLong();
    QVERIFY2(rows >= committed, qPrintable(QStringLiteral("%1 < %2").arg(rows).arg(committed)));
    QCOMPARE(summary.at(0).at(1).toLongLong(), qint64(0));
    QCOMPARE(summary.at(0).at(2).toLongLong(), rows - 1);
    QCOMPARE(summary.at(0).at(3).toLongLong(), rows);
    QCOMPARE(db.column("SELECT count(*) FROM log_data WHERE time_stamp != value * 10"), QVariantList{qint64(0)});
}

QTEST_GUILESS_MAIN(TestKySQLCrash)
#include "tst_kysqlcrash.moc"
