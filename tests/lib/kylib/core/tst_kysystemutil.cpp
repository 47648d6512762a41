#include <QtTest/QtTest>

#include "kytestdialogprovider.h"
#include "kysystemutil.h"

#include <QtWidgets/QMainWindow>

class TestKySystemUtil : public QObject
{
    Q_OBJECT

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // 300 KiB of varied bytes: several 64 KiB blocks and a partial one.
    static QByteArray bigContent()
    {
        QByteArray b;
        b.reserve(300 * 1024);
        for (int i = 0; i < 300 * 1024; ++i)
            b.append(char(i * 7 + i / 251));
        return b;
    }

private slots:
    void copyFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("small") << QByteArray("abc\n\0def", 8);
        QTest::newRow("several blocks") << bigContent();
    }
    void copyFile()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString from = dir.filePath("from.bin");
        const QString to = dir.filePath("to.bin");
        writeFile(from, content);
        writeFile(to, "old content that is longer than some sources");
        QVERIFY(KySystemUtil::copyFile(from, to));
        QCOMPARE(readFile(to), content);
        QCOMPARE(readFile(from), content);
    }

    void copyFileFailures()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath("from.bin");
        writeFile(from, "payload");

        // Missing source: false, no target created.
        const QString target = dir.filePath("target.bin");
        QVERIFY(!KySystemUtil::copyFile(dir.filePath("missing.bin"), target));
        QVERIFY(!QFile::exists(target));

        // Target directory missing.
        QVERIFY(!KySystemUtil::copyFile(from, dir.filePath("no/such/dir/x.bin")));

        // Copying a file onto itself (also through another spelling of the
        // path) would truncate it before reading: refused, content kept.
        QVERIFY(!KySystemUtil::copyFile(from, from));
        QVERIFY(!KySystemUtil::copyFile(from, dir.path() + "/./from.bin"));
        QCOMPARE(readFile(from), QByteArray("payload"));

        // A write error (here only visible when the buffer is flushed) is a
        // failure, not a success.
        if (QFileInfo::exists("/dev/full"))
            QVERIFY(!KySystemUtil::copyFile(from, "/dev/full"));
    }

    void moveFile()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath("from.bin");
        const QString to = dir.filePath("to.bin");
        writeFile(from, "moved");
        QVERIFY(KySystemUtil::moveFile(from, to));
        QVERIFY(!QFile::exists(from));
        QCOMPARE(readFile(to), QByteArray("moved"));

        // Unwritable target: false, source stays.
        QVERIFY(!KySystemUtil::moveFile(to, dir.filePath("no/such/dir/x.bin")));
        QCOMPARE(readFile(to), QByteArray("moved"));

        // Onto itself: false and the file survives (no clean-up of "the
        // target", which is the source).
        QVERIFY(!KySystemUtil::moveFile(to, to));
        QCOMPARE(readFile(to), QByteArray("moved"));
    }

    void visualCopyFile()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath("from.bin");
        const QString to = dir.filePath("to.bin");
        const QByteArray content = bigContent();
        writeFile(from, content);

        KyTestDialogProvider dialogs;
        QVERIFY(KySystemUtil::visualCopyFile(from, to, nullptr));
        QCOMPARE(readFile(to), content);
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].kind, KyTestDialogProvider::Request::Progress);
        QCOMPARE(dialogs.requests[0].title, QString("Copying file %1 ...").arg(from));
        QCOMPARE(dialogs.requests[0].text, QString("Abort Copy"));
        QCOMPARE(dialogs.requests[0].maximum, 1000);
        QVERIFY(dialogs.progressValues.size() >= 5);
        QVERIFY(std::is_sorted(dialogs.progressValues.begin(), dialogs.progressValues.end()));
        QCOMPARE(dialogs.progressValues.last(), 1000);

        // An empty source completes without dividing by its size.
        writeFile(dir.filePath("empty.bin"), QByteArray());
        QVERIFY(KySystemUtil::visualCopyFile(dir.filePath("empty.bin"), dir.filePath("empty2.bin"), nullptr));
        QCOMPARE(QFileInfo(dir.filePath("empty2.bin")).size(), qint64(0));
    }

    void visualCopyFileCanceled()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath("from.bin");
        const QString to = dir.filePath("to.bin");
        writeFile(from, bigContent());

        KyTestDialogProvider dialogs;
        dialogs.cancelProgressAfter = 2; // "Abort Copy" after the second block
        QVERIFY(!KySystemUtil::visualCopyFile(from, to, nullptr));
        // The partly copied target stays.
        QCOMPARE(QFileInfo(to).size(), qint64(2 * 65536));
        QCOMPARE(readFile(to), bigContent().left(2 * 65536));
    }

    void visualCopyDirectory()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(src + "/sub"));
        writeFile(src + "/a.txt", "A");
        writeFile(src + "/b.txt", "B");
        writeFile(src + "/.hidden", "H");
        writeFile(src + "/sub/c.txt", "C");

        KyTestDialogProvider dialogs;
        // Target directory missing: false, nothing copied.
        QVERIFY(!KySystemUtil::visualCopyDirectory(src, dst, nullptr));
        QVERIFY(!QFileInfo::exists(dst));
        QVERIFY(dialogs.requests.isEmpty());

        QVERIFY(QDir().mkpath(dst));
        QVERIFY(KySystemUtil::visualCopyDirectory(src, dst, nullptr));
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"a.txt", "b.txt"}));
        QCOMPARE(readFile(dst + "/b.txt"), QByteArray("B"));

        // Stops at the first failure: "a.txt" can not be written, "b.txt" is
        // not attempted.
        const QString dst2 = dir.filePath("dst2");
        QVERIFY(QDir().mkpath(dst2 + "/a.txt"));
        QVERIFY(!KySystemUtil::visualCopyDirectory(src, dst2, nullptr));
        QVERIFY(!QFileInfo::exists(dst2 + "/b.txt"));
    }

    void versionInfoFirstWins()
    {
        QVERIFY(KySystemUtil::getApplicationVersion() == nullptr);
        KySystemUtil::setApplicationVersionInfo("1.2.3", "42", "abcdef");
        KySystemUtil::setApplicationVersionInfo("9.9.9", "99", "ffffff");
        QCOMPARE(KySystemUtil::getApplicationVersion(), "1.2.3");
        QCOMPARE(KySystemUtil::getApplicationBuildNumber(), "42");
        QCOMPARE(KySystemUtil::getApplicationGitRevision(), "abcdef");
    }

    void topLevelWindow()
    {
        QWidget plain;
        QCOMPARE(KySystemUtil::getApplicationTopLevelWindow(&plain), &plain);
        QCOMPARE(KySystemUtil::getApplicationTopLevelWindow(), static_cast<QWidget*>(nullptr));
        QMainWindow main;
        QCOMPARE(KySystemUtil::getApplicationTopLevelWindow(), static_cast<QWidget*>(&main));
    }
};

QTEST_MAIN(TestKySystemUtil)
#include "tst_kysystemutil.moc"
