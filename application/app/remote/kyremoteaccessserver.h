#ifndef KYREMOTEACCESSSERVER_H
#define KYREMOTEACCESSSERVER_H

#include "kyobject.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

class KyCommand;
class KyRemoteConsoleConnection;
class QTcpServer;
class QTimer;

// Line-based TCP console that lets another program drive the open project:
// Activate, WaitForActivated <ms>, Record [name [short-name]], Stop,
// RenameSession <name> <new-name>, Disconnect, or any command id of the
// command map. One client at a time; there is no login, so by default it
// listens on the loopback addresses only ("RemoteServerListenAddress" names
// another address, or "*" for every interface).
//
// One command per line: its word and arguments. Every line but a blank one
// gets exactly one reply, "OK" or one error line, and the whole line is
// consumed whatever the outcome (surplus words get ERROR(130) and nothing
// runs), so a client never gets out of step. Every complete line that has
// arrived is handled in order, however many are queued. A pending
// WaitForActivated holds the further lines of the client until it has been
// answered (no nested event loop), so replies keep the order of the
// commands. A command id whose command opens a modal dialog gets ERROR(129):
// the dialog is cancelled, as nobody at the console can answer it.
//
// A client that ends its sending (a half-close, as "nc -N" sends) still
// gets every line it sent before run and answered; then the connection is
// closed. One that is gone altogether (a reset) is dropped at once. A client
// that connects while the one before only waits for its last lines to run
// is greeted once they have; any other client meanwhile gets ERROR(101).
//
// What a client makes the program hold is bounded: its input is read a
// block at a time, and no more of it is read while its unsent replies
// exceed MaxUnsentReplyBytes (TCP then holds the client back). A client
// counts as reading while the replies it has not taken (those queued here
// and those in the kernel's send queue) go down; one that takes none of
// them for UnreadRepliesTimeoutMs is dropped, with a line in the console
// (consoleMessage).
//
// GUI thread only. Released by reference count; the release closes the
// listening sockets and the client and cancels a pending wait silently.
class KyRemoteAccessServer : public KyObject
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 14776;
    // Longest line accepted, in bytes without its line end. A longer line
    // gets ERROR(127) and the connection is closed.
    static constexpr int MaxLineLength = 4096;
    static constexpr int MaxWaitTimeoutMs = 8000;
    // How often a running command is checked for a modal dialog it opened.
    static constexpr int ModalCheckIntervalMs = 20;
    // How long a closed connection's further input is still read (and
    // dropped) so that the replies sent before the close reach the client.
    static constexpr int LingerTimeoutMs = 2000;
    // Input taken from the connection at most ahead of the lines being run,
    // in bytes (the connection's own buffer holds as much again).
    static constexpr int InputBlockBytes = 65536;
    // Replies not yet taken by the client beyond which its input waits.
    static constexpr qint64 MaxUnsentReplyBytes = 1 << 20;
    // A client whose unsent replies stay beyond that bound without the
    // client taking any of them this long is dropped; so is one that ended
    // its sending and takes none of its last replies this long.
    static constexpr int UnreadRepliesTimeoutMs = 30000;

    KyRemoteAccessServer();

    const QString getObjectText() override;

    // The open project, or null when it is closed (answers a pending wait
    // with ERROR(116)).
    void setProject(KyProject* project);
    // While held, clients are greeted but their lines wait unread: start-up
    // holds them until the project it opens is loaded and handed over, so
    // that an early client is not told there is no project. Releasing runs
    // the waiting lines.
    void setInputHeld(bool held);
    bool isInputHeld() const { return m_inputHeld; }

    // 0 when not listening.
    quint16 port() const { return m_port; }
    // The addresses the server listens on.
    QList<QHostAddress> listenAddresses() const;

    // The time UnreadRepliesTimeoutMs stands for (tests shorten it).
    void setUnreadRepliesTimeout(int ms) { m_unreadRepliesTimeoutMs = ms; }

    // Takes the next token from the front of `line` (see the protocol notes
    // in the source). False when there is none; `quoteError` is set when the
    // line ended inside a quoted token.
    static bool nextToken(QString& line, QString& token, bool signsInWords, bool* quoteError = nullptr);

signals:
    // A line for the program's console (a client dropped).
    void consoleMessage(QString text);

protected:
    ~KyRemoteAccessServer() override;

private slots:
    void onProjectStateChanged(KyProject::State prevState, KyProject::State newState);
    void onWaitTimeout();
    void onRepliesTaken();
    void onRepliesUnread();

private:
    // A connection the listener accepted (its descriptor).
    void onIncoming(qintptr descriptor);
    // Makes connection the client and greets it.
    void serve(KyRemoteConsoleConnection* connection);
    // The client's connection was reset: it is dropped at once.
    void onClientLost();
    void processInput();
    // Moves what the connection holds into m_input, up to InputBlockBytes
    // (the connection then reads from the network again).
    void pullInput();
    // The client's unsent replies are beyond MaxUnsentReplyBytes.
    bool repliesBacklogged() const;
    // Runs one line's command: one reply, or none for a blank line (or a
    // wait, answered later).
    void runLine(QString line);
    void runCommand(const QString& word, const QStringList& arguments);
    // False, with ERROR(130) naming the first surplus word, when there are
    // more than `most` arguments.
    bool checkArgumentCount(const QStringList& arguments, int most);
    // False, with ERROR(116), without a project.
    bool checkProject();
    // Triggers command, closing each modal dialog it opens; false when it
    // opened one.
    bool triggerUnattended(KyCommand* command);
    // Reads what the client's connection holds now, so that the end of a
    // client that has closed is known before a new one is refused.
    void readClientEnd();
    // A string argument: a token enclosed in single or double quotes loses
    // them.
    static QString stringArgument(const QString& token);
    // An unsigned decimal number; one above the quint64 range gives its
    // maximum. False for anything but digits.
    static bool parseNumber(const QString& token, quint64& value);
    void writeLatin1(const char* text);
    void writeText(const QString& text);
    void endWait(const char* reply);
    void cancelWait();
    // Forgets the client and closes its connection gracefully, giving it
    // lingerMs (see KyRemoteConsoleConnection::finish); the next client
    // waiting is served.
    void closeClient(int lingerMs = LingerTimeoutMs);
    // Forgets the client's state (input, wait, timers) and hands over the
    // client waiting for it, if any.
    void forgetClient();
    bool isArmedOrRecording() const;
    KySession* uniqueSessionNamed(const QString& name, int* count) const;

    KyReference<KyProject> m_project;
    QList<QTcpServer*> m_servers;
    // Owned (children); the client waiting is accepted but not yet greeted.
    KyRemoteConsoleConnection* m_client = nullptr;
    KyRemoteConsoleConnection* m_nextClient = nullptr;
    quint16 m_port = 0;

    bool m_processing = false;
    bool m_inputHeld = false;
    // The client's bytes read from its socket, not yet run as lines.
    QByteArray m_input;
    // Runs while the client's unsent replies are beyond the bound without
    // progress; its timeout drops the client.
    QTimer* m_unreadTimer = nullptr;
    int m_unreadRepliesTimeoutMs = UnreadRepliesTimeoutMs;
    // A pending WaitForActivated: its deadline timer runs.
    QTimer* m_waitTimer = nullptr;
    bool m_waiting = false;
};

#endif // KYREMOTEACCESSSERVER_H
