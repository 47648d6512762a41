#ifndef KYREMOTECONSOLECONNECTION_H
#define KYREMOTECONSOLECONNECTION_H

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>

class QSocketNotifier;
class QTimer;

// One TCP connection of the remote console, on the descriptor the listener
// accepted. Unlike a QTcpSocket, which closes its descriptor when the client
// ends its sending, it keeps that end (a half-close, as "nc -N" and most
// scripts send) apart from the loss of the connection (a reset, an error):
// after the end of the client's input its replies still go out.
//
// Input is read into a buffer of at most `inputBufferBytes`; while that is
// full the rest waits in the kernel, and TCP holds the client back. Replies
// are queued and handed to the kernel as it takes them.
//
// GUI thread only. Owns the descriptor: destroying the connection closes it
// at once.
class KyRemoteConsoleConnection : public QObject
{
    Q_OBJECT
public:
    // How often the bytes the client has not taken are looked at while some
    // wait here, and how often a connection whose input has ended is checked
    // for a reset.
    static constexpr int CheckIntervalMs = 50;

    KyRemoteConsoleConnection(int descriptor, int inputBufferBytes, QObject* parent = nullptr);
    ~KyRemoteConsoleConnection() override;

    // "address:port" of the client.
    const QString& peerText() const { return m_peer; }

    // Up to maxBytes of the input, taking what the kernel holds now first.
    QByteArray read(int maxBytes);
    // Input read from the kernel, not yet taken by read().
    int bufferedInputBytes() const { return m_input.size(); }
    // The client has ended its sending and all of its input has been taken.
    bool atInputEnd() const { return m_inputEnded && m_input.isEmpty(); }
    // Neither lost (reset, error) nor closed.
    bool isOpen() const { return m_fd >= 0; }

    void write(const QByteArray& bytes);
    // Replies queued here, not yet handed to the kernel.
    qint64 bytesToWrite() const { return m_output.size() - m_outputOffset; }
    // Replies the client has not taken: queued here, plus those in the
    // kernel's send queue (not sent, or sent and not acknowledged).
    qint64 unsentBytes() const;

    // Looks at the bytes the client has not taken now (as the connection
    // does every CheckIntervalMs while replies wait here): true, with
    // repliesTaken, when the client took some since the last look.
    bool lookAtProgress();

    // Segments go out without waiting for the acknowledgement of the one
    // before (TCP_NODELAY).
    void setLowDelay(bool on);

    // Ends the connection gracefully; it then reports nothing more and
    // deletes itself. Further input is read and dropped. What is queued is
    // sent, then the sending ends, and the connection closes once the
    // client has ended its own. While the client's input goes on it waits
    // lingerMs at most (a close with unread input would reset the
    // connection and could destroy replies the client has not read); once
    // the input has ended it waits as long as the client takes replies and
    // gives up after lingerMs without progress.
    void finish(int lingerMs);

signals:
    // Input, or its end, can be read.
    void readyRead();
    // The client took replies: some of the bytes it had not taken are gone.
    void repliesTaken();
    // The connection is gone (reset, error); the descriptor is closed.
    void lost();

private:
    void onReadable();
    void onWritable();
    void onCheck();
    // Reads what the kernel holds, up to the buffer's bound; false when the
    // connection was lost.
    bool fillInput();
    // Hands queued replies to the kernel; false when the connection was lost.
    bool sendOutput();
    void fail();
    void closeDescriptor();
    // In finish(): shuts the sending down once nothing is queued, closes
    // once the input has ended too.
    void completeFinish();
    void updateChecks();

    int m_fd = -1;
    QString m_peer;
    int m_inputBufferBytes = 0;
    QByteArray m_input;
    bool m_inputEnded = false;
    QByteArray m_output;
    int m_outputOffset = 0;
    // Every byte ever queued; minus unsentBytes(), what the client took.
    qint64 m_written = 0;
    qint64 m_taken = 0;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_check = nullptr;
    bool m_finishing = false;
    bool m_sendingShut = false;
    QTimer* m_lingerDeadline = nullptr;
};

#endif // KYREMOTECONSOLECONNECTION_H
