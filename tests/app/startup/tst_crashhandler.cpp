// Crash dumps: a child that crashes on purpose (or lets an exception escape)
// leaves one dump in "<settings dir>/crashdumps", starts the reporter beside
// the program with the dump's path and ends with exit code 1.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef KY_SANITIZER_BUILD
        // AddressSanitizer and UndefinedBehaviorSanitizer own the fatal
        // signals of an instrumented child (their reports, then their exit
        // code): the program's own handler, which this checks, never runs.
        QSKIP("the crash handler cannot run where a sanitizer owns the fatal signals");
#endif
    }

    void crash_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("withReporter");
        QTest::addColumn<QString>("firstLines");
        QTest::newRow("segmentation fault") << "segv" << true << "PELKORA-CRASHDUMP 1\nsignal: 11\ncode: ";
        QTest::newRow("uncaught exception") << "throw" << true << "PELKORA-CRASHDUMP 1\nsignal: 0\n";
        QTest::newRow("abort") << "abort" << true << "PELKORA-CRASHDUMP 1\nsignal: 6\n";
        QTest::newRow("no reporter") << "segv" << false << "PELKORA-CRASHDUMP 1\nsignal: 11\n";
    }
    void crash()
    {
        QFETCH(QString, mode);
        QFETCH(bool, withReporter);
        QFETCH(QString, firstLines);

        QTemporaryDir home;
        QTemporaryDir programDir;
        QVERIFY(home.isValid() && programDir.isValid());
        const QString reported = programDir.path() + QStringLiteral("/reported.txt");
        if (withReporter) {
            // The test reporter records its arguments, one per line.
            QFile script(programDir.path() + QStringLiteral("/quorrel"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/reported.tmp\"\n"
                         "mv \"$(dirname \"$0\")/reported.tmp\" \"$(dirname \"$0\")/reported.txt\"\n");
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ky_crash_child"),
                    {programDir.path(), mode});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);

        const QDir dumps(home.path() + QStringLiteral("/Drevant/Pelkora/crashdumps"));
        const QStringList files = dumps.entryList({QStringLiteral("*.dmp")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString dumpPath = dumps.absoluteFilePath(files.first());
        QFile dump(dumpPath);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(dump.readAll());
        QVERIFY2(text.startsWith(firstLines), qPrintable(text.left(200)));
        QVERIFY(text.contains(QStringLiteral("\nbacktrace:\n0x")));
        QVERIFY(text.contains(QStringLiteral("\nmaps:\n")));
        QVERIFY(text.contains(QStringLiteral("ky_crash_child")));
        if (mode == QLatin1String("throw"))
            QVERIFY(text.contains(QStringLiteral("\nexception: St13runtime_error\n")));

        if (withReporter) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reported), 10000);
            QFile args(reported);
            QVERIFY(args.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLocal8Bit(args.readAll()), dumpPath + QLatin1Char('\n'));
        } else {
            QVERIFY(!QFile::exists(reported));
        }
    }
};

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
