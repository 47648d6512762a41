#ifndef KYXCPOVERSOCKETINTERFACE_H
#define KYXCPOVERSOCKETINTERFACE_H

// The XCP on TCP and XCP on UDP framing shared by both transports: every
// packet travels behind LEN and CTR (unsigned 16 bits each, little-endian).
// TCP is a byte stream: a frame may be split over, or share, socket records.
// A frame is taken once the header after it proves its LEN. One that ends
// the bytes received so far is taken at once when it is a command answer,
// an event or a service packet, or a DTO whose LEN the DAQ layout gives its
// ODT; any other DTO waits for the next frame's header (the next DTO, or at
// the latest the answer to the next command, the closing ones included). A
// LEN beyond the longest packet, or a counter that does not follow its
// predecessor's, means the stream has lost its frame boundaries: that is
// logged as an error, nothing more is taken from the stream (a DTO waiting
// for its proof included) and the connection is dropped (the socket source
// reconnects and the XCP source starts a new session).
// On UDP every datagram holds whole frames: each is read on its own, and a
// datagram whose frames do not fill it exactly is dropped and counted, with
// a warning to the log, so it cannot shift the datagrams after it.
// The packet operations run on the XCP worker thread; the socket source
// fills the listener queue from its own thread.

#include "kyxcpinterface.h"

#include "kyreference.h"

#include <QtCore/QString>

#include <atomic>

class KyQueue;
class KySource;
class KyTimerBase;

class KYXCP_EXPORT KyXCPOverSocketInterface : public KyXCPInterface
{
public:
    // Sets both counters to 0: the first packet sent carries CTR 1, the first
    // frame expected from the slave too. Also the malformed-datagram count.
    bool open() override;
    // Logs how many malformed datagrams the session dropped, if any.
    bool close() override;
    // Waits in slices of at most 100 ms on the listener queue, checking the
    // active flag after each; the receive time is the timer's current time.
    int receive(QByteArray& packet, qint64& timeInUs, int timeoutInMs) override;
    // Puts a wake-up marker into the listener queue the receive waits on.
    void wakeReceive() override;
    // -4 when the socket source does not send the frame; the time-out is not
    // used.
    int send(const QByteArray& packet, int timeoutInMs) override;
    bool hasDroppedConnection() const override { return m_droppedConnection.load(); }

protected:
    // source and timer are held (counted) for the transport's life; the
    // listener queue is acquired here and released in the destructor.
    // transportName starts the counter warning ("XCP-over-TCP"); datagrams:
    // each socket record is one datagram of whole frames (UDP).
    KyXCPOverSocketInterface(KySource* source, KyTimerBase* timer, const QString& transportName, bool datagrams);
    ~KyXCPOverSocketInterface() override;

    // Hands one whole frame to the socket source; true when it was sent.
    virtual bool sendFrame(const QByteArray& frame) = 0;
    // TCP: closes the connection so that the socket source reconnects.
    virtual void dropConnection() {}

    KySource* getSource() const { return m_source.data(); }

private:
    // Takes the first complete frame out of the receive buffer; on TCP
    // false (with m_broken set) when the stream lost its frame boundaries.
    bool extractFrame(QByteArray& packet);
    // TCP: logs why the stream is broken, empties the buffer, drops the
    // connection.
    void breakStream(const QString& why);
    // Bytes of the frame at bytes (header included, LEN corrected for DTOs
    // of devices that count the header), or -1 while its header is not all
    // within available.
    int frameSize(const uchar* bytes, int available) const;
    // A datagram's frames go to the receive buffer when they fill it
    // exactly; else it is dropped, counted and logged.
    void takeDatagram(const QByteArray& datagram);

    // Datagrams dropped as malformed since open(); the first ones are
    // logged one by one.
    qint64 m_malformedDatagrams = 0;
    const bool m_datagrams;
    KyReference<KySource> m_source;
    KyReference<KyTimerBase> m_timer;
    KyReference<KyQueue> m_queue;
    const QString m_transportName;
    quint16 m_receiveCounter = 0;
    // TCP: frames taken since open(); the first one's counter is the base
    // (a slave may count from its connection's start).
    qint64 m_streamFrames = 0;
    bool m_broken = false;
    // TCP: the socket source reported the end of the connection.
    bool m_connectionEnded = false;
    std::atomic<bool> m_droppedConnection{false};
    quint16 m_transmitCounter = 0;
    QByteArray m_buffer;
};

#endif // KYXCPOVERSOCKETINTERFACE_H
