// The FTP client against pyftpdlib on 127.0.0.1: its LIST reading in Unix
// and DOS form equals what Python's ftplib reads through MLSD, downloads are
// byte-equal, a failed command drops the queue, ABOR leaves the connection
// usable, and line breaks in paths never reach the server.
#include "kyftpclient.h"
#include "kytestftpserver.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {
const char* const User = "pelkora";
const char* const Password = "s3cret-Pw";

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        out[i] = char(gen.generate() & 0xff);
    return out;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Runs the client's queue until done(); false on a time-out.
bool waitDone(KyFTPClient& client, bool* error, int ms = 15000)
{
    QSignalSpy spy(&client, &KyFTPClient::done);
    if (!spy.wait(ms))
        return false;
    *error = spy.first().first().toBool();
    return true;
}

// "name|d" for directories, "name|f|size" for files: the facts both readers give.
QString entryKey(const QString& name, bool dir, qint64 size)
{
    return dir ? name + QStringLiteral("|d") : name + QStringLiteral("|f|") + QString::number(size);
}
} // namespace

class tst_KyFTPClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QString r = m_root.path();
        QVERIFY(QDir(r).mkpath(QStringLiteral("CAN_20200101_120000")));
        QVERIFY(QDir(r).mkpath(QStringLiteral("dir with  blanks")));
        // Names a careless LIST reader cuts or mangles.
        const QStringList names{QStringLiteral("plain.bin"), QStringLiteral(" leading blank"),
                                QStringLiteral("two  inner  blanks"), QStringLiteral("arrow -> not a link"),
                                QStringLiteral("Jan 01 12:00 like a date"), QStringLiteral("Süßes.txt"),
                                QStringLiteral("..."), QStringLiteral("trailing blank ")};
        int i = 1;
        for (const QString& n : names) {
            QVERIFY(writeFile(r + QLatin1Char('/') + n, randomBytes(i * 37, quint32(i))));
            ++i;
        }
        m_big = randomBytes(3 * 1024 * 1024 + 7, 99);
        QVERIFY(writeFile(r + QStringLiteral("/CAN_20200101_120000/big.bin"), m_big));
        QVERIFY(writeFile(r + QStringLiteral("/CAN_20200101_120000/one.bin"), QByteArray(1, 'x')));
        QVERIFY(writeFile(r + QStringLiteral("/CAN_20200101_120000/empty.bin"), QByteArray()));
    }

    void listEqualsMlsd_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("path");
        QTest::newRow("unix root") << "unix"
                                   << "/";
        QTest::newRow("unix subdirectory") << "unix"
                                           << "/CAN_20200101_120000";
        QTest::newRow("dos root") << "dos"
                                  << "/";
        QTest::newRow("dos subdirectory") << "dos"
                                          << "/CAN_20200101_120000";
    }

    void listEqualsMlsd()
    {
        QFETCH(QString, mode);
        QFETCH(QString, path);
        KyTestFtpServer server(m_root.path(), User, Password, mode);
        QVERIFY2(server.start(), qPrintable(server.error()));

        QProcess mlsd;
        mlsd.start(QStringLiteral("/usr/bin/python3"),
                   {KyTestFtpServer::script(), QStringLiteral("mlsd"), QString::number(server.port()), User,
                    Password, path});
        QVERIFY(mlsd.waitForFinished(15000));
        QCOMPARE(mlsd.exitCode(), 0);
        QStringList expected;
        for (const QByteArray& line : mlsd.readAllStandardOutput().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            expected << entryKey(o.value("name").toString(), o.value("type").toString() == "dir",
                                 qint64(o.value("size").toDouble()));
        }
        QVERIFY(expected.size() >= 3);

        KyFTPClient client;
        QStringList got;
        connect(&client, &KyFTPClient::listInfo, this, [&](const KyFTPUrlInfo& info) {
            QCOMPARE(info.isFile, !info.isDir);
            QVERIFY(info.lastModified.isValid());
            got << entryKey(info.name, info.isDir, info.size);
        });
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        client.login(User, Password);
        client.list(path);
        bool error = true;
        QVERIFY(waitDone(client, &error));
        QVERIFY2(!error, qPrintable(client.errorString()));
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
    }

    void downloadIsByteEqual_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("toDevice");
        QTest::newRow("3 MiB to a file") << "big.bin" << true;
        QTest::newRow("3 MiB to memory") << "big.bin" << false;
        QTest::newRow("one byte") << "one.bin" << true;
        QTest::newRow("empty file") << "empty.bin" << false;
    }

    void downloadIsByteEqual()
    {
        QFETCH(QString, file);
        QFETCH(bool, toDevice);
        KyTestFtpServer server(m_root.path(), User, Password);
        QVERIFY2(server.start(), qPrintable(server.error()));
        QFile original(m_root.path() + QStringLiteral("/CAN_20200101_120000/") + file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray expected = original.readAll();

        QTemporaryDir out;
        QFile target(out.filePath(file));
        QVERIFY(target.open(QIODevice::WriteOnly));
        KyFTPClient client;
        QSignalSpy progress(&client, &KyFTPClient::dataTransferProgress);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        client.login(User, Password);
        const int getId = client.get(QStringLiteral("/CAN_20200101_120000/") + file, toDevice ? &target : nullptr);
        QSignalSpy finished(&client, &KyFTPClient::commandFinished);
        bool error = true;
        QVERIFY(waitDone(client, &error));
        QVERIFY2(!error, qPrintable(client.errorString()));
        QCOMPARE(finished.last().at(0).toInt(), getId);
        target.close();
        QByteArray got;
        if (toDevice) {
            QVERIFY(target.open(QIODevice::ReadOnly));
            got = target.readAll();
        } else {
            got = client.readAll();
        }
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
        // The last progress report is the whole file.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(expected.size()));
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(expected.size()));
    }

    void failedLoginDropsQueue()
    {
        KyTestFtpServer server(m_root.path(), User, Password);
        QVERIFY2(server.start(), qPrintable(server.error()));
        KyFTPClient client;
        QSignalSpy started(&client, &KyFTPClient::commandStarted);
        QSignalSpy finished(&client, &KyFTPClient::commandFinished);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        const int loginId = client.login(User, QStringLiteral("wrong-password"));
        client.list(QStringLiteral("/"));
        bool error = false;
        QVERIFY(waitDone(client, &error));
        QVERIFY(error);
        QCOMPARE(started.size(), 2); // the list never started
        QCOMPARE(finished.last().at(0).toInt(), loginId);
        QVERIFY(finished.last().at(1).toBool());
        QVERIFY(client.errorString().startsWith(QLatin1String("Login failed: 530")));
        QVERIFY(!client.errorString().contains(QLatin1String("wrong-password")));
    }

    void abortDuringRetrKeepsConnection()
    {
        KyTestFtpServer server(m_root.path(), User, Password);
        QVERIFY2(server.start(), qPrintable(server.error()));
        KyFTPClient client;
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        client.login(User, Password);
        bool error = true;
        QVERIFY(waitDone(client, &error));
        QVERIFY(!error);

        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        const int getId = client.get(QStringLiteral("/CAN_20200101_120000/big.bin"), &sink);
        client.list(QStringLiteral("/")); // dropped by the abort
        bool aborted = false;
        connect(&client, &KyFTPClient::dataTransferProgress, &client, [&](qint64, qint64) {
            if (!aborted) {
                aborted = true;
                client.abort();
            }
        });
        QSignalSpy finished(&client, &KyFTPClient::commandFinished);
        QVERIFY(waitDone(client, &error));
        QVERIFY(error);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toInt(), getId);
        QVERIFY(sink.data().size() < m_big.size());

        // The replies to ABOR are not taken for the next command's.
        QStringList names;
        connect(&client, &KyFTPClient::listInfo, this, [&](const KyFTPUrlInfo& i) { names << i.name; });
        client.list(QStringLiteral("/CAN_20200101_120000"));
        QVERIFY(waitDone(client, &error));
        QVERIFY2(!error, qPrintable(client.errorString()));
        names.sort();
        QCOMPARE(names, (QStringList{"big.bin", "empty.bin", "one.bin"}));
    }

    void lineBreakInPathIsRefused()
    {
        KyTestFtpServer server(m_root.path(), User, Password);
        QVERIFY2(server.start(), qPrintable(server.error()));
        KyFTPClient client;
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        client.login(User, Password);
        const int getId = client.get(QStringLiteral("plain.bin\r\nMKD injected"));
        QSignalSpy finished(&client, &KyFTPClient::commandFinished);
        bool error = false;
        QVERIFY(waitDone(client, &error));
        QVERIFY(error);
        QCOMPARE(finished.last().at(0).toInt(), getId);
        QVERIFY(client.errorString().startsWith(QLatin1String("Invalid character in path")));
        QVERIFY(!QFileInfo::exists(m_root.filePath(QStringLiteral("injected"))));
    }

    void silentServerWaitsUntilAbort()
    {
        // A peer that accepts but never greets: connect stays pending until
        // abort(), which ends it with an error and drops the queue.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        KyFTPClient client;
        QSignalSpy started(&client, &KyFTPClient::commandStarted);
        QSignalSpy finished(&client, &KyFTPClient::commandFinished);
        const int connectId = client.connectToHost(QStringLiteral("127.0.0.1"), silent.serverPort());
        client.login(User, Password);
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 5000);
        QTest::qWait(300);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(client.state(), KyFTPClient::Connected);
        QSignalSpy done(&client, &KyFTPClient::done);
        client.abort();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toInt(), connectId);
        QVERIFY(finished.first().at(1).toBool());
        QCOMPARE(done.size(), 1);
        QCOMPARE(client.state(), KyFTPClient::Unconnected);
        QTest::qWait(50);
        QCOMPARE(started.size(), 1);
    }

private:
    QTemporaryDir m_root;
    QByteArray m_big;
};

QTEST_GUILESS_MAIN(tst_KyFTPClient)
#include "tst_kyftpclient.moc"
