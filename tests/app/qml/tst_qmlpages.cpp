#include <QtTest/QtTest>

#include "kytestpaths.h"

#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

// The program's built-in QML pages: each file of the resource folder passes
// qmllint and is in the program's resources under the same path.
class TestQmlPages : public QObject
{
    Q_OBJECT

    static QString pagesDir()
    {
        return kyTestSourceDir() + QStringLiteral("/../application/app/resources/declarative-ui");
    }

private slots:
    void lintAndResource_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resource");
        QDirIterator it(pagesDir(), { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        QVERIFY2(files.size() >= 13, qPrintable(pagesDir()));
        for (const QString& file : files) {
            const QString relative = QDir(pagesDir()).relativeFilePath(file);
            QTest::newRow(qPrintable(relative)) << file << QStringLiteral(":/declarative-ui/") + relative;
        }
    }
    void lintAndResource()
    {
        QFETCH(QString, path);
        QFETCH(QString, resource);
        QVERIFY2(QFile::exists(resource), qPrintable(resource));

        QString qmllint = QStandardPaths::findExecutable(QStringLiteral("qmllint"));
        if (qmllint.isEmpty())
            qmllint = QStandardPaths::findExecutable(QStringLiteral("qmllint"), { QStringLiteral("/usr/lib/qt5/bin") });
        QVERIFY2(!qmllint.isEmpty(), "qmllint (qtdeclarative5-dev-tools) is missing");
        QProcess lint;
        lint.setProcessChannelMode(QProcess::MergedChannels);
        lint.start(qmllint, { path });
        QVERIFY(lint.waitForFinished(30000));
        QVERIFY2(lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0, lint.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TestQmlPages)
#include "tst_qmlpages.moc"
