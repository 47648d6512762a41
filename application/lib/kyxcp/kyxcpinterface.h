#ifndef KYXCPINTERFACE_H
#define KYXCPINTERFACE_H

// A packet channel of the XCP master over an L1 source (CAN, CAN FD, TCP or
// UDP). The packet operations run on the XCP worker thread only; the active
// flag may be cleared from any thread.

#include "kyxcp_global.h"

#include "kyrefcountingobjbase.h"

#include <QtCore/QByteArray>

#include <atomic>
#include <functional>

class KYXCP_EXPORT KyXCPInterface : public KyRefCountingObjBase
{
public:
    // Result of receive beside 0 (a packet) and the L1 source's error codes.
    enum { ReceiveTimeout = -1,
           // TCP: the stream lost its frame boundaries (a LEN beyond the
           // longest packet, or a counter that breaks); logged by the
           // transport, which drops the connection. Every receive gives it
           // until the next open().
           StreamBroken = -7,
           // TCP: the connection the session ran on has ended (the socket
           // source reported its end); what the socket brings after it
           // belongs to another connection and is not taken, and nothing is
           // sent any more. Every receive gives it, once the frames received
           // before the end are taken, until the next open().
           ConnectionEnded = -8 };

    // Sets both counters of a session to their start (TCP and UDP); true.
    virtual bool open() = 0;
    // Ends a session; true.
    virtual bool close() = 0;
    // The next packet of this master with its receive time in us, waiting at
    // most timeoutInMs: 0 with a packet, ReceiveTimeout, or an L1 error code.
    virtual int receive(QByteArray& packet, qint64& timeInUs, int timeoutInMs) = 0;
    // Sends one whole packet: 0 when sent, else an L1 error code.
    virtual int send(const QByteArray& packet, int timeoutInMs) = 0;
    // Any thread: a receive waiting while wakeable is set returns
    // ReceiveTimeout at once (TCP and UDP), so the worker starts a command
    // queued meanwhile without waiting for the rest of its read slice. A
    // receive that is not wakeable (a command awaiting its response) goes
    // on waiting.
    virtual void wakeReceive() {}
    // Worker thread only.
    void setWakeable(bool on) { m_wakeable = on; }
    bool isWakeable() const { return m_wakeable; }

    // Longest packet the transport carries in bytes (8 CAN, 64 CAN FD, 255
    // TCP and UDP).
    int getMaxPacketLength() const { return m_maxPacketLength; }
    // Longest packet the slave may send (MAX_CTO and MAX_DTO); TCP and UDP
    // treat a frame whose LEN passes it as broken. Worker thread.
    void setMaxReceiveLength(int bytes) { m_maxReceiveLength = bytes; }
    int maxReceiveLength() const { return m_maxReceiveLength; }
    // Whether one ODT entry may be cut into two pieces in consecutive ODTs.
    bool isEntrySplittingAllowed() const { return m_entrySplittingAllowed; }

    // True from construction; cleared when the worker stops, after which a
    // receive returns within one 100 ms slice (what came meanwhile is still
    // delivered: the answers of the closing commands).
    bool isActive() const { return m_active.load(); }
    void setActive(bool active) { m_active.store(active); }

    // TCP: the transport dropped the connection itself (its stream lost its
    // frame boundaries, which it logged); any thread.
    virtual bool hasDroppedConnection() const { return false; }

    // DTO frames whose LEN counts the 4 frame header bytes (ETAS X-ETK);
    // only the TCP and UDP receive read it. Set on the worker thread.
    bool isDTOLengthCorrection() const { return m_dtoLengthCorrection; }
    void setDTOLengthCorrection(bool on) { m_dtoLengthCorrection = on; }

    // Whether the DAQ layout gives this DTO (identification field first)
    // exactly this length: on TCP such a frame is taken at once, another DTO
    // frame only once the next frame's header proves its LEN. Set by the
    // worker once its lists are laid out; called on the worker thread.
    void setDtoLayoutCheck(std::function<bool(const char* packet, int length)> fits) { m_dtoFits = std::move(fits); }
    bool fitsDtoLayout(const char* packet, int length) const { return m_dtoFits && m_dtoFits(packet, length); }

    // Where the transport's messages for the user go (the XCP source's log;
    // the worker sets it before it runs). Called on the worker thread.
    void setLogFunction(std::function<void(const QString&)> log) { m_log = std::move(log); }

protected:
    KyXCPInterface(int maxPacketLength, bool entrySplittingAllowed);
    ~KyXCPInterface() override;

    // A message to the log function, and to the library's category.
    void log(const QString& message) const;

private:
    const int m_maxPacketLength;
    const bool m_entrySplittingAllowed;
    std::atomic<bool> m_active{true};
    bool m_dtoLengthCorrection = false;
    bool m_wakeable = false;
    int m_maxReceiveLength = 0xFFFF;
    std::function<void(const QString&)> m_log;
    std::function<bool(const char*, int)> m_dtoFits;
};

#endif // KYXCPINTERFACE_H
