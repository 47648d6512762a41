// KyFCAirEventThread: the thread of one open FlexCard AIR device. It owns
// the device's port: it parses everything the device sends, writes the
// commands and sends the keep-alives. Its slots run on the thread itself;
// sendCommand() and the accessors are for any other thread.
#ifndef KYFCAIREVENTTHREAD_H
#define KYFCAIREVENTTHREAD_H

#include "kyfcairbase_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <atomic>

class KyFCAirDevice;
class QIODevice;
class QTimer;

// The object lives in the thread it starts (moved to itself), so queued
// calls (socketWrite, a subclass's close request) and the port's signals
// run there. The subclass's run() creates the port inside the thread, hands
// it over with setPort(), runs the event loop and calls finishRun().
// The creator stops it with quit() and wait() and then deletes it.
class KYFCAIRBASE_EXPORT KyFCAirEventThread : public QThread
{
    Q_OBJECT
public:
    // Error states.
    static constexpr int NoError = -2;
    static constexpr int Failed = 19;

    // A command waits this long for its acknowledgement (ms).
    static constexpr int CommandTimeoutMs = 7000;
    // A message's payload must arrive within this long of each read (ms).
    static constexpr int PayloadTimeoutMs = 1000;
    // Keep-alive period after the PROT_SELECT acknowledgement (ms).
    static constexpr int KeepAliveIntervalMs = 1000;
    static constexpr char KeepAliveByte = char(0xFE);

    // device: the owner; it outlives the thread.
    explicit KyFCAirEventThread(KyFCAirDevice* device);
    ~KyFCAirEventThread() override;

    KyFCAirDevice* device() const { return m_device; }

    // NoError or Failed: failed reads, unknown codes, command time-outs and
    // a port that did not open leave Failed. Any thread.
    int errorState() const { return m_errorState.load(); }
    // The port's text when it did not open. Any thread, once the creator
    // was woken.
    QString portErrorString() const;
    // The time base the device announced last, -1 before the first one.
    qint64 timeBase() const { return m_timeBase.load(); }

    // One command transaction: writes bytes through the thread and waits up
    // to CommandTimeoutMs for the message with code acknowledgement. True
    // when it came complete. One command at a time; not on this thread.
    bool sendCommand(const QByteArray& bytes, int acknowledgement);
    // The last acknowledgement stored, code first.
    QByteArray response() const;

    // Writes bytes to the port. This thread only (queued from others).
    Q_INVOKABLE void socketWrite(QByteArray data);

public slots:
    // Parses every complete message the port holds. Connected to the
    // port's readyRead().
    void socketReadyRead();
    // Writes the keep-alive byte while the port is open.
    void sendKeepAlive();

protected:
    // This thread: the port run() created (not yet opened or open); the
    // thread owns it and deletes it in finishRun().
    void setPort(QIODevice* port);
    QIODevice* port() const { return m_port; }
    // This thread, after the event loop: deletes the keep-alive timer and
    // the port.
    void finishRun();

    void setErrorState(int state) { m_errorState.store(state); }
    void setPortErrorString(const QString& text);

    // Guards the response, the expected code and subclasses' port state;
    // the condition wakes commands and whoever waits on the port state.
    QMutex& stateMutex() { return m_stateMutex; }
    QWaitCondition& stateCondition() { return m_stateCondition; }

private:
    // Parses one message, its code already read.
    void parseMessage(quint8 code);
    // Reads count bytes, waiting up to PayloadTimeoutMs for them; on a
    // time-out the error state becomes Failed and into stays empty.
    bool readBytes(int count, QByteArray& into);
    void parseCANFrame(const QByteArray& header, const QByteArray& id, const QByteArray& rest);
    void parseLINFrame(const QByteArray& header, const QByteArray& rest);

    KyFCAirDevice* const m_device;
    QIODevice* m_port = nullptr;
    QTimer* m_keepAliveTimer = nullptr;
    std::atomic<int> m_errorState{NoError};
    std::atomic<qint64> m_timeBase{-1};
    bool m_parsing = false;

    mutable QMutex m_stateMutex;
    QWaitCondition m_stateCondition;
    int m_expectedCode = -1;
    QByteArray m_response;
    QString m_portErrorString;
    QMutex m_commandMutex;
};

#endif // KYFCAIREVENTTHREAD_H
