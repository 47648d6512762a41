#ifndef KYANDROIDTRANSFER_H
#define KYANDROIDTRANSFER_H

#include "kyobject.h"
#include "kyreference.h"
#include "kysyncsessionrecord.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

class QDomDocument;
class QTcpSocket;
class QTimer;

// The desktop's client of the phone app's transfer service (TCP, port of
// KySyncNetwork, 10004 by default): the phone's session list, one file of a
// session at a time, and the project's trigger definitions sent to the phone.
// Every request uses its own connection; one request at a time. Big-endian
// wire format:
//   request  = magic 0x55771114, command, [signed length N, N payload bytes]
//   list     = unsigned N (at most 0x100000), N bytes of XML; answered ResponseOk
//   file     = ResponseOk, signed size S, S bytes; answered ResponseOk or ResponseRefused
//   sync     = the phone's code (ResponseOk: accepted)
// Names from the phone (the session directory, the file) are used only as
// plain names inside the destination directory, and only the announced S
// bytes of a file are written.
//
// Owned by the WiFi transfer controller. GUI thread only; driven by the
// socket's and the timer's signals.
class KyAndroidTransfer : public KyObject
{
    Q_OBJECT
public:
    enum TransferState { Idle = 0, SendingData = 1, AwaitingSessionList = 2, AwaitingFileHeader = 3, ReceivingFile = 4 };

    static constexpr quint32 TransferRequestMagic = 0x55771114;
    static constexpr quint32 CommandSendSyncData = 0x1001;
    static constexpr quint32 CommandListSessions = 0x2002;
    static constexpr quint32 CommandGetFile = 0x2003;
    static constexpr quint32 ResponseOk = 0x50050014;
    static constexpr quint32 ResponseRefused = 0x70070014;
    static constexpr quint32 MaxSessionListSize = 0x100000;

    KyAndroidTransfer();

    const QString getObjectText() override;

    void requestSessionList(const QHostAddress& address);
    // `path` is the session's directory name, "/", the file name; the file
    // lands in destination/directory name/file name.
    void requestFile(const QHostAddress& address, const QString& path, const QString& destinationDirectory);
    void sendSyncData(const QHostAddress& address, const QDomDocument& document);

    QList<KyReference<KySyncSessionRecord>> getSessionList() const { return m_sessionList; }
    TransferState getTransferState() const { return m_state; }
    // The time-out of the next arming, in ms (2000, 5000 once a file was accepted).
    int timeoutInterval() const;

    void sendResponseCode(quint32 code);
    void resetTransfer();

    // The sessions of a session list's XML, each located at location. A
    // list that is not XML, nests elements too deep or declares entities
    // has none; then error (when given) says why, with its line.
    static QList<KyReference<KySyncSessionRecord>> parseSessionList(const QByteArray& xml, const QString& location,
                                                                    QString* error);

public slots:
    void onConnected();
    void onDisconnected();
    void onBytesWritten(qint64 bytes);
    void onReadyRead();
    void onTransferTimeout();

signals:
    void statusMessage(const QString& message);
    void newSessionListLoaded();
    void transferProgress(qint64 progress, qint64 total_size);
    void fileTransfered(int result_code);

protected:
    ~KyAndroidTransfer() override;

private slots:
    void onSocketError();

private:
    // True when idle and the address is set; else a status line says why.
    bool canStartRequest(const QHostAddress& address);
    void startRequest(const QHostAddress& address, quint32 command, const QByteArray* payload, TransferState state);
    void handleSessionList();
    void handleFileHeader();
    void receiveFileData(const char* data, qint64 size);
    void finishFile();
    void failFile(const QString& message, bool refuse);
    // fileTransfered(-1) from the event loop: a refusal inside requestFile()
    // must not re-enter the caller.
    void reportFileFailedLater();
    QString outputBaseName() const;
    // While a file is requested or arriving: " (file <path>: ...)" with the
    // bytes received of those announced, for the line of a failure; else
    // empty.
    QString fileContext() const;

    QTcpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    int m_bytesToWrite = 0;
    qint64 m_totalSize = -1;
    qint64 m_received = -1;
    QFile m_outputFile;
    QString m_requestPath; // of the file requested last, as sent
    QByteArray m_sendBuffer;
    QByteArray m_receiveBuffer;
    TransferState m_state = Idle;
    QList<KyReference<KySyncSessionRecord>> m_sessionList;
    QByteArray m_chunk; // read buffer of the file content
};

#endif // KYANDROIDTRANSFER_H
