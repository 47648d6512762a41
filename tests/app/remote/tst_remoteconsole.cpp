// The remote console over real loopback TCP: one reply per line for every
// command with and without a project, pipelined lines, held lines,
// over-long lines, clients that end their sending, read slowly or not at
// all, a second client, a client coming back at once, commands that open a
// dialog, waits and how they end, record names from the peer, the bound
// addresses and the main window's wiring.

#include "kycommand.h"
#include "kycommandmap.h"
#include "kydockedgui.h"
#include "kyglobalsettings.h"
#include "kyremoteaccessserver.h"
#include "kyremoteconsoleconnection.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kytestprojectfixture.h"
#include "kywindowtestfixture.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <memory>

#include <sys/socket.h>

namespace {

// A console client; the server runs in this thread, so every wait spins the
// event loop.
struct Client
{
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(quint16 port, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        socket.connectToHost(address, port);
        return socket.waitForConnected(3000) || socket.state() == QAbstractSocket::ConnectedState;
    }
    // Everything until `lines` line feeds have arrived (or `ms` passed).
    QByteArray readLines(int lines, int ms = 3000)
    {
        (void)QTest::qWaitFor(
            [&]() {
                received += socket.readAll();
                return received.count('\n') >= lines;
            },
            ms);
        received += socket.readAll();
        QByteArray out = received;
        received.clear();
        return out;
    }
    // What arrives within a short quiet time (nothing is expected).
    QByteArray readRest(int ms = 100)
    {
        QTest::qWait(ms);
        return received + socket.readAll();
    }
    bool closedByPeer(int ms = 3000)
    {
        return QTest::qWaitFor([&]() { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    // Ends the sending as "nc -N" does; the replies still come.
    void endSending()
    {
        QVERIFY(socket.waitForBytesWritten(3000) || socket.bytesToWrite() == 0);
        QCOMPARE(::shutdown(int(socket.socketDescriptor()), SHUT_WR), 0);
    }
    // Goes with a reset, as a client that is killed does.
    void reset()
    {
        const linger now{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof(now));
        socket.abort();
    }
};

const QByteArray kGreeting("Welcome to Pelkora remote console\n");

} // namespace

class TestRemoteConsole : public KyTestProjectFixture
{
    Q_OBJECT

    QTemporaryDir* m_settingsDir = nullptr;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyRemoteAccessServer> m_server;
    QAction* m_noopAction = nullptr;
    int m_noopCount = 0;

    void startServer()
    {
        m_server = new KyRemoteAccessServer;
        m_server->setProject(m_project.data());
        QVERIFY(m_server->port() != 0);
    }
    void connectClient(Client& c)
    {
        QVERIFY(c.connectTo(m_server->port()));
        QCOMPARE(c.readLines(1), kGreeting);
    }
    QList<KyRemoteConsoleConnection*> connections() const
    {
        return m_server->findChildren<KyRemoteConsoleConnection*>();
    }
    // The most replies a connection of the server holds, not yet handed to
    // the kernel.
    qint64 repliesHeld() const
    {
        qint64 held = 0;
        for (KyRemoteConsoleConnection* s : connections())
            held = qMax(held, s->bytesToWrite());
        return held;
    }
    // Reads at full speed until `got` is as long as `want`; true when it
    // then equals it.
    static bool readsTheRest(Client& c, QByteArray& got, const QByteArray& want)
    {
        c.socket.setReadBufferSize(0);
        (void)QTest::qWaitFor(
            [&]() {
                got += c.socket.readAll();
                return got.size() >= want.size();
            },
            20000);
        return got == want;
    }
    // Sends `pairs` pairs of lines: a command that counts, and one refused
    // with a reply of 4 KB (it names the surplus word); 3000 pairs make
    // 12 MB of replies. Returns the replies due.
    QByteArray sendReplyHeavyPairs(Client& c, int pairs)
    {
        const QByteArray word(4000, 'w');
        QByteArray send;
        QByteArray want;
        for (int i = 0; i < pairs; ++i) {
            send += "Test.Sub.Noop\nStop " + word + "\n";
            want += "OK\nERROR(130) unexpected '" + word + "' behind the command: one command per line\n";
        }
        c.socket.write(send);
        return want;
    }

private slots:
    void init()
    {
        m_settingsDir = new QTemporaryDir;
        m_settings = new KyGlobalSettings(m_settingsDir->path());
        m_settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), false);
        // A command bound to an action that only counts.
        m_noopCount = 0;
        m_noopAction = new QAction(this);
        connect(m_noopAction, &QAction::triggered, this, [this]() { ++m_noopCount; });
        KyReference<KyCommand> cmd(new KyCommand(QStringLiteral("Test.Sub.Noop"), QStringLiteral("No-op"), {}));
        cmd->addAction(m_noopAction);
        m_settings->getCommandMap()->addCommand(cmd);
        initProject();
    }
    void cleanup()
    {
        m_server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cleanupProject();
        delete m_noopAction;
        m_settings.reset();
        delete m_settingsDir;
    }

    void tokens_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("signsInWords");
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<bool>("quoteError");
        QTest::newRow("blanks") << QStringLiteral(" \t a  b \r\n") << false << QStringList{"a", "b"} << false;
        QTest::newRow("enders") << QStringLiteral("a:b,(c)") << false << QStringList{"a", ":", "b", ",", "(", "c", ")"}
                                << false;
        QTest::newRow("signs split") << QStringLiteral("x-5+") << false << QStringList{"x", "-", "5", "+"} << false;
        QTest::newRow("signs kept") << QStringLiteral("x-5+ y") << true << QStringList{"x-5+", "y"} << false;
        QTest::newRow("quoted") << QStringLiteral("Record \"my  session\" short") << false
                                << QStringList{"Record", "my  session", "short"} << false;
        QTest::newRow("quote drops gathered") << QStringLiteral("ab\"c d\"e") << false << QStringList{"c d", "e"}
                                              << false;
        QTest::newRow("empty quotes") << QStringLiteral("\"\" x") << false << QStringList{"", "x"} << false;
        QTest::newRow("open quote") << QStringLiteral("a \"bc") << false << QStringList{"a"} << true;
    }
    void tokens()
    {
        QFETCH(QString, line);
        QFETCH(bool, signsInWords);
        QFETCH(QStringList, tokens);
        QFETCH(bool, quoteError);
        QStringList got;
        QString token;
        bool err = false;
        while (KyRemoteAccessServer::nextToken(line, token, signsInWords, &err))
            got << token;
        QCOMPARE(got, tokens);
        QCOMPARE(err, quoteError);
        QVERIFY(line.isEmpty());
    }

    // Every command with and without a project, armed or idle: each line
    // gets exactly one reply (none for a blank one) and leaves nothing
    // behind, so the probe sent after it gets its own answer.
    void replies_data()
    {
        QTest::addColumn<int>("project"); // 0 none, 1 idle, 2 armed
        QTest::addColumn<QByteArray>("send");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("noops");
        QTest::addColumn<int>("state"); // KyProject::State after the line; -1 with no project
        const QByteArray noProject("ERROR(116) no project\n");
        const auto surplus = [](const QByteArray& word) {
            return "ERROR(130) unexpected '" + word + "' behind the command: one command per line\n";
        };
        const int idle = int(KyProject::Idle), armed = int(KyProject::Armed), recording = int(KyProject::Recording);
        // name, project, line, reply, noops, state after
        const auto row = [](const char* name, int project, const QByteArray& send, const QByteArray& reply,
                            int noops, int state) {
            QTest::newRow(name) << project << send << reply << noops << state;
        };
        row("blank lines", 1, "\n   \r\n", "", 0, idle);
        row("blank lines, no project", 0, "\n \t \n", "", 0, -1);
        row("open quote", 1, "Record \"abc\n", "ERROR(115) parse error, did not find a matcing '\"'\n", 0, idle);

        row("activate", 1, "Activate\n", "OK\n", 0, armed);
        row("activate, armed", 2, "Activate\n", "ERROR(118) not in IDLE state\n", 0, armed);
        row("activate, no project", 0, "Activate\n", noProject, 0, -1);
        row("activate record", 1, "Activate Record x y\n", surplus("Record"), 0, idle);
        row("activate twice", 1, "Activate Activate\n", surplus("Activate"), 0, idle);

        row("wait 0, idle", 1, "WaitForActivated 0\n", "ERROR(126) timeout waiting for activate\n", 0, idle);
        row("wait 0, armed", 2, "WaitForActivated 0\n", "OK\n", 0, armed);
        row("wait 5, no project", 0, "WaitForActivated 5\n", noProject, 0, -1);
        row("wait missing", 1, "WaitForActivated\n", "ERROR(125) parse error, <timeout-ms> missing\n", 0, idle);
        row("wait missing, no project", 0, "WaitForActivated\n", "ERROR(125) parse error, <timeout-ms> missing\n", 0,
            -1);
        row("wait abc", 1, "WaitForActivated abc\n", "ERROR(124) 'abc' not a integer number\n", 0, idle);
        row("wait -5", 1, "WaitForActivated -5\n", "ERROR(124) '-' not a integer number\n", 0, idle);
        row("wait 8001", 1, "WaitForActivated 8001\n", "ERROR(126) maximum timeout is 8000\n", 0, idle);
        row("wait huge", 1, "WaitForActivated 99999999999999999999999\n", "ERROR(126) maximum timeout is 8000\n", 0,
            idle);
        row("wait with a command behind", 2, "WaitForActivated 5 Test.Sub.Noop\n", surplus("Test.Sub.Noop"), 0, armed);

        row("record without names, armed", 2, "Record\n", "OK\n", 0, recording);
        row("record with a name, armed", 2, "Record only\n", "OK\n", 0, recording);
        row("record with both names, armed", 2, "Record \"a b\" 'c'\n", "OK\n", 0, recording);
        row("record, idle", 1, "Record\n", "ERROR(119) failed to start recording\n", 0, idle);
        row("record, no project", 0, "Record\n", noProject, 0, -1);
        row("record, three names", 2, "Record a b c\n", surplus("c"), 0, armed);
        row("record with a command behind, no project", 0, "Record a b Test.Sub.Noop\n", surplus("Test.Sub.Noop"), 0,
            -1);

        row("stop, crlf", 2, "Stop\r\n", "OK\n", 0, idle);
        row("stop, no project", 0, "Stop\n", noProject, 0, -1);
        row("stop with a word behind", 2, "Stop now\n", surplus("now"), 0, armed);
        row("NUL inside a line", 2, QByteArray("Stop \0Test.Sub.Noop\n", 20),
            surplus(QByteArray("\0Test.Sub.Noop", 14)), 0, armed);

        row("rename no names", 1, "RenameSession\n", "ERROR(121) parse error, <session-name> missing\n", 0, idle);
        row("rename one name", 1, "RenameSession a\n", "ERROR(122) parse error, <new_session-name> missing\n", 0,
            idle);
        row("rename unknown", 1, "RenameSession 'a' c\n", "ERROR(128) no unique session named 'a'\n", 0, idle);
        row("rename, no project", 0, "RenameSession a b\n", noProject, 0, -1);
        row("rename one name, no project", 0, "RenameSession a\n",
            "ERROR(122) parse error, <new_session-name> missing\n", 0, -1);
        row("rename, three names", 1, "RenameSession a b c\n", surplus("c"), 0, idle);

        row("disconnect with a word behind", 2, "Disconnect Stop\n", surplus("Stop"), 0, armed);

        row("command id", 1, "Test.Sub.Noop\n", "OK\n", 1, idle);
        row("command id, no project", 0, "Test.Sub.Noop\n", "OK\n", 1, -1);
        row("command id twice", 1, "Test.Sub.Noop Test.Sub.Noop\n", surplus("Test.Sub.Noop"), 0, idle);
        row("unknown word", 1, "stop Test.Sub.Noop\n", "ERROR(113) unrecognized remote command\n", 0, idle);
        row("unknown word, no project", 0, "Bogus\n", "ERROR(113) unrecognized remote command\n", 0, -1);
        row("pipelined lines", 2, "Stop\nTest.Sub.Noop\nActivate\n", "OK\nOK\nOK\n", 1, armed);
    }
    void replies()
    {
        QFETCH(int, project);
        QFETCH(QByteArray, send);
        QFETCH(QByteArray, reply);
        QFETCH(int, noops);
        QFETCH(int, state);
        startServer();
        if (project == 0)
            m_server->setProject(nullptr);
        else if (project == 2)
            QVERIFY(arm());
        Client c;
        connectClient(c);
        // The probe behind the line answers for itself.
        c.socket.write(send + "Test.Sub.Noop\n");
        QCOMPARE(c.readLines(reply.count('\n') + 1), reply + "OK\n");
        QCOMPARE(c.readRest(), QByteArray());
        QCOMPARE(m_noopCount, noops + 1);
        QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
        if (state >= 0)
            QTRY_COMPARE(int(m_project->getCurrentState()), state);
    }

    // Held lines wait unread (the client is greeted) and run, in order,
    // once released.
    void heldInput()
    {
        startServer();
        m_server->setInputHeld(true);
        Client c;
        connectClient(c);
        c.socket.write("Activate\nWaitForActivated 3000\nTest.Sub.Noop\n");
        QCOMPARE(c.readRest(200), QByteArray());
        QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
        m_server->setInputHeld(false);
        QCOMPARE(c.readLines(3), QByteArray("OK\nOK\nOK\n"));
        QCOMPARE(m_noopCount, 1);
    }

    void disconnectCommand()
    {
        startServer();
        QVERIFY(arm());
        Client c;
        connectClient(c);
        c.socket.write("Disconnect\nStop\n");
        QCOMPARE(c.readLines(1), QByteArray("OK\n"));
        QVERIFY(c.closedByPeer());
        QCOMPARE(m_project->getCurrentState(), KyProject::Armed);
        // The next client is served.
        Client d;
        connectClient(d);
    }

    void secondClient()
    {
        startServer();
        Client first;
        connectClient(first);
        Client second;
        QVERIFY(second.connectTo(m_server->port()));
        QCOMPARE(second.readLines(1), QByteArray("ERROR(101): already connected\n"));
        QVERIFY(second.closedByPeer());
        first.socket.write("Stop\n");
        QCOMPARE(first.readLines(1), QByteArray("OK\n"));
    }

    // A client that closes and connects again at once is served, though the
    // new connection may be noticed before the old one's end: the lines it
    // sent before closing still run, a wait it left pending is dropped.
    void reconnectAtOnce()
    {
        startServer();
        auto c = std::make_unique<Client>();
        connectClient(*c);
        for (int i = 1; i <= 20; ++i) {
            c->socket.write("Test.Sub.Noop\nWaitForActivated 5000\n");
            QVERIFY(c->socket.waitForBytesWritten(1000));
            c->socket.disconnectFromHost();
            auto next = std::make_unique<Client>();
            QVERIFY(next->connectTo(m_server->port()));
            QCOMPARE(next->readLines(1), kGreeting);
            QCOMPARE(m_noopCount, i);
            c = std::move(next);
        }
        c->socket.write("Stop\n");
        QCOMPARE(c->readLines(1), QByteArray("OK\n"));
    }

    // A command that opens a modal dialog: nobody at the console can answer
    // it, so it is closed as its close button would, the command's caller
    // sees that result, and the console goes on with the line.
    void modalCommand_data()
    {
        QTest::addColumn<int>("buttons"); // QMessageBox::StandardButtons; 0: a plain QDialog
        QTest::addColumn<int>("result");
        QTest::newRow("dialog") << 0 << int(QDialog::Rejected);
        QTest::newRow("question") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
        QTest::newRow("no escape button") << int(QMessageBox::Save | QMessageBox::Discard) << int(QDialog::Rejected);
    }
    void modalCommand()
    {
        QFETCH(int, buttons);
        QFETCH(int, result);
        int seen = -2;
        QAction action;
        connect(&action, &QAction::triggered, this, [&]() {
            std::unique_ptr<QDialog> dialog(buttons ? new QMessageBox(QMessageBox::Question, QStringLiteral("Q"),
                                                                      QStringLiteral("Sure?"),
                                                                      QMessageBox::StandardButtons(buttons))
                                                    : new QDialog);
            // A dialog nothing closes ends itself (-1) after 4 s: the test
            // then fails instead of hanging.
            QTimer::singleShot(4000, dialog.get(), [&dialog]() { dialog->done(-1); });
            seen = dialog->exec();
        });
        KyReference<KyCommand> cmd(new KyCommand(QStringLiteral("Test.Sub.Dialog"), QStringLiteral("Dialog"), {}));
        cmd->addAction(&action);
        m_settings->getCommandMap()->addCommand(cmd);
        startServer();
        Client c;
        connectClient(c);
        c.socket.write("Test.Sub.Dialog\nTest.Sub.Noop\n");
        QCOMPARE(c.readLines(2),
                 QByteArray("ERROR(129) command needs user interaction, its dialog was cancelled\nOK\n"));
        QCOMPARE(seen, result);
        QCOMPARE(m_noopCount, 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void longLines_data()
    {
        QTest::addColumn<QByteArray>("send");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closed");
        const QByteArray pad4096 = QByteArray("Stop") + QByteArray(4092, ' ');
        QTest::newRow("4096 bytes") << pad4096 + "\n" << QByteArray("OK\n") << false;
        QTest::newRow("4096 bytes crlf") << pad4096 + "\r\n" << QByteArray("OK\n") << false;
        QTest::newRow("4097 bytes") << pad4096 + " \n" << QByteArray("ERROR(127) line too long\n") << true;
        QTest::newRow("1 MB without line end")
            << QByteArray(1 << 20, 'a') << QByteArray("ERROR(127) line too long\n") << true;
        // A pending wait reads no lines: the rest waits in the socket.
        QTest::newRow("8 MB without line end behind a wait")
            << QByteArray("WaitForActivated 300\n") + QByteArray(8 << 20, 'a')
            << QByteArray("ERROR(126) timeout waiting for activate\nERROR(127) line too long\n") << true;
        // The close leaves input unread: the last reply still arrives, also
        // when it is sent right behind another one.
        QTest::newRow("more input behind Disconnect")
            << QByteArray("Stop\nDisconnect\n") + QByteArray(1 << 20, 'a') << QByteArray("OK\nOK\n") << true;
    }
    // Whatever the client sends, the server's connection holds at most a
    // block unread (the rest stays in the network).
    void longLines()
    {
        QFETCH(QByteArray, send);
        QFETCH(QByteArray, reply);
        QFETCH(bool, closed);
        startServer();
        Client c;
        connectClient(c);
        c.socket.write(send);
        qint64 held = 0;
        QByteArray got;
        (void)QTest::qWaitFor(
            [&]() {
                for (KyRemoteConsoleConnection* s : connections())
                    held = qMax<qint64>(held, s->bufferedInputBytes());
                got += c.socket.readAll();
                return got.count('\n') >= reply.count('\n');
            },
            5000);
        QCOMPARE(got, reply);
        QVERIFY2(held <= KyRemoteAccessServer::InputBlockBytes, qPrintable(QString::number(held)));
        if (closed)
            QVERIFY(c.closedByPeer());
        else
            QCOMPARE(c.readRest(), QByteArray());
    }

    // However many lines are queued (behind a pending wait, held while the
    // program starts, or sent at once), each gets its reply, in order: "N"
    // lines alternate a command that runs with one that is refused. A client
    // that then ends its sending (as "nc -N" does) gets them all as well,
    // and then the end of the connection.
    void everyQueuedLineAnswered_data()
    {
        QTest::addColumn<QString>("behind"); // "wait", "held" or nothing
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("endsSending");
        QTest::newRow("500 lines behind a wait") << "wait" << 500 << false;
        QTest::newRow("10000 lines behind a wait") << "wait" << 10000 << false;
        QTest::newRow("500 lines held at start-up") << "held" << 500 << false;
        QTest::newRow("10000 lines held at start-up") << "held" << 10000 << false;
        QTest::newRow("10000 lines at once") << QString() << 10000 << false;
        QTest::newRow("500 lines behind a wait, sending ended") << "wait" << 500 << true;
        QTest::newRow("10000 lines behind a wait, sending ended") << "wait" << 10000 << true;
        QTest::newRow("500 lines held at start-up, sending ended") << "held" << 500 << true;
        QTest::newRow("10000 lines at once, sending ended") << QString() << 10000 << true;
    }
    void everyQueuedLineAnswered()
    {
        QFETCH(QString, behind);
        QFETCH(int, lines);
        QFETCH(bool, endsSending);
        startServer();
        if (behind == QLatin1String("held"))
            m_server->setInputHeld(true);
        Client c;
        connectClient(c);
        QByteArray send;
        QByteArray want;
        if (behind == QLatin1String("wait")) {
            send += "WaitForActivated 3000\n";
            want += "OK\n";
        }
        for (int i = 0; i < lines; ++i) {
            send += i % 2 ? QByteArray("Nope") + QByteArray::number(i) + "\n" : QByteArray("Test.Sub.Noop\n");
            want += i % 2 ? QByteArray("ERROR(113) unrecognized remote command\n") : QByteArray("OK\n");
        }
        c.socket.write(send);
        if (endsSending)
            c.endSending();
        if (!behind.isEmpty()) {
            QTest::qWait(200); // all of it queued before the wait ends or the hold is released
            QCOMPARE(m_noopCount, 0);
        }
        if (behind == QLatin1String("wait"))
            QVERIFY(arm());
        else if (behind == QLatin1String("held"))
            m_server->setInputHeld(false);
        const QByteArray got = c.readLines(want.count('\n'), 20000);
        QCOMPARE(got.count('\n'), want.count('\n'));
        QVERIFY(got == want);
        QCOMPARE(m_noopCount, (lines + 1) / 2);
        if (endsSending)
            QVERIFY(c.closedByPeer());
        QCOMPARE(c.readRest(), QByteArray());
    }

    // A client that connects while the one before has ended its sending
    // and waits for its last lines is greeted once they have run; any other
    // client meanwhile is refused.
    void nextClientAfterTheLastLines()
    {
        startServer();
        Client first;
        connectClient(first);
        first.socket.write("WaitForActivated 5000\nTest.Sub.Noop\n");
        first.endSending();
        Client next;
        QVERIFY(next.connectTo(m_server->port()));
        QCOMPARE(next.readRest(200), QByteArray());
        Client third;
        QVERIFY(third.connectTo(m_server->port()));
        QCOMPARE(third.readLines(1), QByteArray("ERROR(101): already connected\n"));
        next.socket.write("Stop\n");
        QVERIFY(arm());
        QCOMPARE(first.readLines(2), QByteArray("OK\nOK\n"));
        QVERIFY(first.closedByPeer());
        QCOMPARE(next.readLines(2), kGreeting + "OK\n");
        QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    }

    // A client that sends commands without reading the replies: the server
    // holds at most about MaxUnsentReplyBytes of replies and stops reading
    // the client's input meanwhile (TCP holds the client back). When the
    // client then reads, every reply comes in order; when it reads nothing
    // for the time-out, it is dropped with a line in the console.
    void clientThatDoesNotRead_data()
    {
        QTest::addColumn<bool>("readsLate");
        QTest::newRow("reads late") << true;
        QTest::newRow("never reads") << false;
    }
    void clientThatDoesNotRead()
    {
        QFETCH(bool, readsLate);
        startServer();
        m_server->setUnreadRepliesTimeout(readsLate ? 30000 : 1500);
        QSignalSpy console(m_server.data(), &KyRemoteAccessServer::consoleMessage);
        Client c;
        connectClient(c);
        // The client's socket takes little from the network while the test
        // does not read: the replies stay with the server.
        c.socket.setReadBufferSize(4096);
        const int pairs = 3000;
        const QByteArray want = sendReplyHeavyPairs(c, pairs);
        // Until the count of commands run stands still for 500 ms.
        qint64 mostHeld = 0;
        int count = -1;
        QElapsedTimer still;
        still.start();
        QElapsedTimer all;
        all.start();
        while (still.elapsed() < 500 && all.elapsed() < 10000) {
            QTest::qWait(20);
            mostHeld = qMax(mostHeld, repliesHeld());
            if (m_noopCount != count) {
                count = m_noopCount;
                still.restart();
            }
        }
        QVERIFY2(count < pairs, qPrintable(QStringLiteral("%1 of %2 run while nothing was read").arg(count).arg(pairs)));
        QVERIFY2(mostHeld <= KyRemoteAccessServer::MaxUnsentReplyBytes + 4100, qPrintable(QString::number(mostHeld)));
        if (readsLate) {
            QByteArray got;
            QVERIFY(readsTheRest(c, got, want));
            QCOMPARE(m_noopCount, pairs);
            QCOMPARE(console.count(), 0);
            QVERIFY(c.socket.state() == QAbstractSocket::ConnectedState);
            return;
        }
        QVERIFY(QTest::qWaitFor([&]() { return console.count() == 1; }, 5000));
        QVERIFY2(console.first().first().toString().startsWith(
                     QLatin1String("WARNING: remote console client 127.0.0.1:")),
                 qPrintable(console.first().first().toString()));
        // Once it reads, it finds the connection gone.
        c.socket.setReadBufferSize(0);
        QVERIFY(QTest::qWaitFor(
            [&]() {
                c.socket.readAll();
                return c.socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000));
        // The next client is served.
        Client d;
        connectClient(d);
        d.socket.write("Stop\n");
        QCOMPARE(d.readLines(1), QByteArray("OK\n"));
    }

    // A client that reads slowly but steadily is not dropped: it counts as
    // reading while the replies it has not taken go down, though the kernel
    // takes more of them from the program only now and then (after about a
    // third of its send buffer is acknowledged). The rates and the time-out
    // are those of a client reading 8 KB/s against the 30 s time-out, sped
    // up 20 times.
    void clientThatReadsSlowly()
    {
        startServer();
        m_server->setUnreadRepliesTimeout(1500);
        QSignalSpy console(m_server.data(), &KyRemoteAccessServer::consoleMessage);
        Client c;
        connectClient(c);
        c.socket.setReadBufferSize(16384);
        const int pairs = 3000;
        const QByteArray want = sendReplyHeavyPairs(c, pairs);
        QVERIFY(QTest::qWaitFor([&]() { return repliesHeld() > KyRemoteAccessServer::MaxUnsentReplyBytes; }, 10000));
        // 160 KB/s for 4.5 s, three times the time-out.
        QByteArray got;
        QElapsedTimer slow;
        slow.start();
        while (slow.elapsed() < 4500) {
            QTest::qWait(50);
            got += c.socket.read(8192);
            QVERIFY2(console.isEmpty(), qPrintable(console.value(0).value(0).toString()));
        }
        QVERIFY(c.socket.state() == QAbstractSocket::ConnectedState);
        QVERIFY(readsTheRest(c, got, want));
        QCOMPARE(m_noopCount, pairs);
        QCOMPARE(console.count(), 0);
    }

    // A wait holds the client's further lines; replies keep command order.
    void waitEndedByArming()
    {
        startServer();
        Client c;
        connectClient(c);
        c.socket.write("Activate\nWaitForActivated 3000\nTest.Sub.Noop\nStop\n");
        QCOMPARE(c.readLines(4), QByteArray("OK\nOK\nOK\nOK\n"));
        QCOMPARE(m_noopCount, 1);
        QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    }

    void waitTimesOut()
    {
        startServer();
        Client c;
        connectClient(c);
        QElapsedTimer clock;
        clock.start();
        c.socket.write("WaitForActivated 200\nTest.Sub.Noop\n");
        QCOMPARE(c.readLines(2), QByteArray("ERROR(126) timeout waiting for activate\nOK\n"));
        QVERIFY(clock.elapsed() >= 190);
        QCOMPARE(m_noopCount, 1);
    }

    void waitEndedByProjectClosing()
    {
        startServer();
        Client c;
        connectClient(c);
        c.socket.write("WaitForActivated 5000\nStop\n");
        QCOMPARE(c.readRest(), QByteArray());
        m_server->setProject(nullptr);
        QCOMPARE(c.readLines(2), QByteArray("ERROR(116) no project\nERROR(116) no project\n"));
    }

    // A client that is gone altogether (a reset) is dropped at once: the
    // next one is served, the old wait left no trace.
    void waitEndedByClientLeaving()
    {
        startServer();
        {
            Client c;
            connectClient(c);
            c.socket.write("WaitForActivated 5000\nTest.Sub.Noop\n");
            QCOMPARE(c.readRest(), QByteArray());
            c.reset();
        }
        Client d;
        QVERIFY(d.connectTo(m_server->port()));
        QCOMPARE(d.readLines(1), kGreeting);
        d.socket.write("Stop\n");
        QCOMPARE(d.readLines(1), QByteArray("OK\n"));
        QVERIFY(arm());
        QCOMPARE(d.readRest(), QByteArray());
        QCOMPARE(m_noopCount, 0);
    }

    void waitEndedByRelease()
    {
        startServer();
        Client c;
        connectClient(c);
        c.socket.write("WaitForActivated 5000\n");
        QCOMPARE(c.readRest(), QByteArray());
        m_server.reset();
        QVERIFY(c.closedByPeer());
        QCOMPARE(c.readRest(), QByteArray());
        QVERIFY(arm()); // no released server reacts to the state change
    }

    // Names from the peer reach the disk only as directory-name parts.
    void recordAndRename()
    {
        m_project->setMolvaneSessionLayout(true); // names go into the folder name
        startServer();
        Client c;
        connectClient(c);
        c.socket.write("Activate\nWaitForActivated 3000\nRecord \"../../x\" '../y'\n");
        QCOMPARE(c.readLines(3), QByteArray("OK\nOK\nOK\n"));
        feedFrames(3);
        QTest::qWait(50);
        c.socket.write("Stop\n");
        QCOMPARE(c.readLines(1), QByteArray("OK\n"));

        // The session's folder lies in the project's directory, its name made
        // of the names' safe parts.
        const auto folders = [this]() {
            QStringList dirs;
            QDirIterator sub(m_dir->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (sub.hasNext())
                dirs << QFileInfo(sub.next()).fileName();
            return dirs;
        };
        const QStringList named = folders().filter(QStringLiteral("______x_"));
        QVERIFY2(named.size() == 1, qPrintable(folders().join(QLatin1Char(' '))));
        QVERIFY(named.first().endsWith(QStringLiteral("____y")));

        c.socket.write("RenameSession \"../../x\" renamed\nRenameSession \"../../x\" z\n");
        QCOMPARE(c.readLines(2), QByteArray("OK\nERROR(128) no unique session named '../../x'\n"));
        const QList<KyReference<KySession>> sessions = m_project->getAllSessionsGroup()->getSessionList();
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.first()->getDisplayName(), QStringLiteral("renamed"));
    }

    void boundAddresses()
    {
        startServer();
        QList<QHostAddress> addresses = m_server->listenAddresses();
        QVERIFY(!addresses.isEmpty());
        for (const QHostAddress& a : addresses)
            QVERIFY2(a.isLoopback(), qPrintable(a.toString()));
        QVERIFY(addresses.contains(QHostAddress(QHostAddress::LocalHost)));
        if (addresses.contains(QHostAddress(QHostAddress::LocalHostIPv6))) {
            Client c;
            QVERIFY(c.connectTo(m_server->port(), QHostAddress(QHostAddress::LocalHostIPv6)));
            QCOMPARE(c.readLines(1), kGreeting);
        }
        m_server.reset();

        m_settings->setString(QStringLiteral("RemoteServerListenAddress"), QStringLiteral("*"), false);
        startServer();
        QCOMPARE(m_server->listenAddresses(), QList<QHostAddress>{QHostAddress(QHostAddress::Any)});
        m_server.reset();

        m_settings->setString(QStringLiteral("RemoteServerListenAddress"), QStringLiteral("not an address"), false);
        startServer();
        for (const QHostAddress& a : m_server->listenAddresses())
            QVERIFY(a.isLoopback());
    }

    // The main window makes the server when switched on, hands it each
    // project it opens and takes it back on close.
    void mainWindowWiring()
    {
        KyWindowTestFixture f;
        f.window.reset();
        f.settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), false);
        f.window.reset(new KyDockedGui);
        QVERIFY(!f.window->getRemoteAccessServer());

        f.settings->setSwitch(QStringLiteral("EnableRemoteAccess"), true, false);
        f.window.reset(new KyDockedGui);
        KyReference<KyRemoteAccessServer> server = f.window->getRemoteAccessServer();
        QVERIFY(server);
        Client c;
        QVERIFY(c.connectTo(server->port()));
        QCOMPARE(c.readLines(1), kGreeting);
        c.socket.write("Stop\n");
        QCOMPARE(c.readLines(1), QByteArray("ERROR(116) no project\n"));
        f.window->openProject(f.makeProject(QStringLiteral("p")));
        QVERIFY(f.project());
        c.socket.write("Stop\n");
        QCOMPARE(c.readLines(1), QByteArray("OK\n"));
        QVERIFY(f.window->closeProject());
        c.socket.write("Stop\n");
        QCOMPARE(c.readLines(1), QByteArray("ERROR(116) no project\n"));
        server.reset();
        c.socket.abort();
        f.reset();
    }
};

QTEST_MAIN(TestRemoteConsole)
#include "tst_remoteconsole.moc"
