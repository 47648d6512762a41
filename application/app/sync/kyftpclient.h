#ifndef KYFTPCLIENT_H
#define KYFTPCLIENT_H

#include "kyftpurlinfo.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

class QIODevice;
class QTcpSocket;
class QTimer;

// A small FTP client over QTcpSocket with the operations and signals of
// Qt 4's QFtp that the FTP transfer controller uses: connect, login, list,
// get (to a device or into memory), close and abort. Every operation is
// queued as a command and returns its id; commands run one after the other.
// For each command the client emits commandStarted(id) and then
// commandFinished(id, error); when the queue has run empty, done(error) with
// the last command's result. A failed command drops the commands queued
// behind it (commands queued from a commandFinished slot are kept).
//
// Transfers use passive mode and type I (binary). The data connection goes
// to the address of the control connection's peer, whatever address the
// server's PASV reply names. A path that holds a line break or NUL is
// refused (it would end the command line early). A get whose byte count
// differs from the size the server's SIZE reply gave (without one, the size
// the caller's directory listing gave) fails, its error text giving both
// counts (a server may end the data connection early and still report the
// transfer complete); so does a get the server ended with an error after
// the transfer had begun, its text giving the counts and the server's reply.
// The error texts of a get do not name its path: the caller does.
//
// GUI thread (the thread it lives in) only; driven by socket signals.
class KyFTPClient : public QObject
{
    Q_OBJECT
public:
    enum State { Unconnected, HostLookup, Connecting, Connected, LoggedIn, Closing };
    // How long a transfer the server ended with an error waits for its data
    // connection to end, ms.
    static constexpr int DataEndGraceMs = 3000;
    enum Command { None, ConnectToHost, Login, Close, List, Get };
    enum TransferType { Binary, Ascii };

    explicit KyFTPClient(QObject* parent = nullptr);
    ~KyFTPClient() override;

    int connectToHost(const QString& host, quint16 port = 21);
    int login(const QString& user = QString(), const QString& password = QString());
    int list(const QString& dir = QString());
    // device null: the data stays in the client for readAll(). listedSize:
    // the size the directory listing gave the file, -1 when not known; the
    // bytes are held against it when the server answers no SIZE.
    int get(const QString& file, QIODevice* device = nullptr, TransferType type = Binary, qint64 listedSize = -1);
    int close();
    // Ends the running command (commandFinished with error) and drops the
    // queued ones. A running transfer is ended with ABOR; any other command
    // drops the control connection.
    void abort();

    State state() const { return m_state; }
    QString errorString() const { return m_errorString; }
    Command currentCommand() const;
    int currentId() const;
    bool hasPendingCommands() const { return m_queue.size() > 1; }

    // Of the get or list that ended last (until the next one starts): whether
    // the server answered SIZE, and whether a failure was the server's
    // refusal of the transfer (a 4xx or 5xx reply to RETR or LIST before the
    // transfer began: no preliminary reply, no byte; say "no such file")
    // rather than a transfer that broke or came out short.
    bool lastSizeKnown() const { return m_sizeKnown; }
    bool lastErrorWasRefusal() const { return m_lastRefusal; }
    // Bytes the last get received.
    qint64 lastReceived() const { return m_done; }

    // Data of get() without a device.
    qint64 bytesAvailable() const { return m_buffer.size(); }
    QByteArray readAll();

signals:
    void commandStarted(int id);
    void commandFinished(int id, bool error);
    void done(bool error);
    void dataTransferProgress(qint64 done, qint64 total);
    void listInfo(const KyFTPUrlInfo& info);
    void readyRead();
    void stateChanged(int state);

private slots:
    void startNextCommand();
    void onControlConnected();
    void onControlReadyRead();
    void onControlDisconnected();
    void onControlError();
    void onDataReadyRead();
    void onDataDisconnected();
    void onDataError();

private:
    enum Step { StepNone, StepGreeting, StepUser, StepPass, StepType, StepSize, StepPasv, StepTransfer, StepQuit };
    struct PendingCommand
    {
        int id = 0;
        Command command = None;
        QString arg1;
        QString arg2;
        quint16 port = 0;
        QPointer<QIODevice> device;
        bool toDevice = false;
        qint64 listedSize = -1;
    };

    int enqueue(const PendingCommand& command);
    void sendLine(const QByteArray& line);
    void onReply(int code, const QString& text);
    void openDataConnection(const QString& pasvText);
    void readData();
    void checkTransferDone();
    // The error text of a get or list that failed for `reason` (a server
    // reply, a connection's fault; empty: the count is wrong): for a get
    // past its RETR that was not refused, the bytes received and expected,
    // then the reason in parentheses.
    QString transferFailure(const QString& reason) const;
    // The error reply to a running transfer: a refusal ends it at once; a
    // transfer that had begun ends once its data connection has (the bytes
    // still on their way are counted), or after DataEndGraceMs.
    void failTransfer(const QString& serverText, bool refusal);
    void finishCommand(bool error, const QString& errorText = QString());
    void setState(State state);
    void closeData();
    bool sendPathCommand(const char* verb, const QString& path);

    QTcpSocket* m_control = nullptr;
    QTcpSocket* m_data = nullptr;
    QList<PendingCommand> m_queue; // first = running
    bool m_running = false;
    bool m_startScheduled = false;
    Step m_step = StepNone;
    State m_state = Unconnected;
    QString m_errorString;
    bool m_lastError = false;
    int m_nextId = 1;
    QByteArray m_lineBuffer;
    int m_multiLineCode = 0;
    QByteArray m_listBuffer;
    QByteArray m_buffer;
    qint64 m_done = 0;
    qint64 m_total = 0;
    bool m_sizeKnown = false; // the server answered SIZE for the running get
    bool m_lastRefusal = false;
    bool m_replyDone = false;
    bool m_dataDone = false;
    bool m_transferBegan = false; // a preliminary (1xx) reply came
    QString m_failReply;          // the error reply to a transfer that had begun
    QTimer* m_dataEndTimer = nullptr;
    bool m_swallowUntil2xx = false;
};

#endif // KYFTPCLIENT_H
