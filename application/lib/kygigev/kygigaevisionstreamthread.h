#ifndef KYGIGAEVISIONSTREAMTHREAD_H
#define KYGIGAEVISIONSTREAMTHREAD_H

#include "kygigev_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>
#include <QtNetwork/QHostAddress>

#include <opencv2/core.hpp>

#include <atomic>
#include <deque>
#include <vector>

class KyGigaEVisionCameraPrivate;
class QUdpSocket;

// Receives the GVSP stream of one camera and assembles its image blocks.
// The thread alone uses the socket (handed over before it starts) and the
// assembly state; completed frames queue for the grabbing thread under the
// mutex, so a grabber that is late by a few frames loses none of them.
class KYGIGEV_EXPORT KyGigaEVisionStreamThread : public QThread
{
public:
    // Largest block the receiver assembles (bytes).
    static constexpr qint64 MaxBlockSize = 64ll * 1024 * 1024;
    // Largest width or height a leader may announce (pixels); a leader
    // beyond it is ignored with a warning.
    static constexpr quint32 MaxImageSide = 65535;
    // Completed frames waiting for the grabbing thread: at most this many
    // and at most MaxQueuedBytes of pixels (one frame always fits). Beyond
    // either the oldest is dropped and counted.
    static constexpr int MaxQueuedFrames = 32;
    static constexpr qint64 MaxQueuedBytes = 128ll * 1024 * 1024;

    KyGigaEVisionStreamThread(KyGigaEVisionCameraPrivate* camera, QUdpSocket* socket, int packetSize,
                              const QHostAddress& deviceAddress);
    ~KyGigaEVisionStreamThread() override;

    void stop() { m_running.store(false); }
    // Waits up to 1000 ms for a completed frame, takes the oldest queued
    // and converts it to BGR; empty when none came or the pixel format is
    // not 8 bits per pixel. Grabbing thread.
    cv::Mat takeFrame();
    // Blocks never queued (payload missing) or dropped from a full queue.
    quint64 droppedFrames() const { return m_dropped.load(); }
    // Completed frames waiting, and their bytes.
    int queuedFrames() const;
    qint64 queuedBytes() const;

    // One GVSP packet of `size` (at least 8) bytes from the camera: the
    // stream thread's loop hands each one here (so does the fuzz target,
    // without a thread). Stream thread only.
    void handleDatagram(const unsigned char* data, int size);

protected:
    void run() override;

private:
    struct CompletedFrame {
        QByteArray pixels;
        quint32 format;
        quint32 width;
        quint32 height;
    };

    void completeBlock();
    void fitReceiveBuffer(int packets);

    KyGigaEVisionCameraPrivate* m_camera;
    std::atomic<bool> m_running{true};
    QUdpSocket* m_socket;
    int m_packetSize;
    QHostAddress m_deviceAddress;
    quint32 m_deviceIPv4 = 0;
    unsigned char m_datagram[65536];
    quint16 m_blockId = 0;
    bool m_blockActive = false;
    int m_payloadPerPacket;
    quint32 m_pixelFormat = 0;
    quint32 m_width = 0;
    quint32 m_height = 0;
    QByteArray m_assembly;
    qint64 m_blockSize = 0;
    std::vector<bool> m_received;
    int m_receivedCount = 0;
    // Receive buffer the kernel granted (bytes, as SO_RCVBUF reports it),
    // the packets per block it was last fitted to, and whether the warning
    // that it cannot hold one block was given. Stream thread after start.
    int m_receiveBuffer = 0;
    int m_bufferFittedPackets = 0;
    bool m_bufferWarned = false;
    // Guarded by m_mutex.
    std::deque<CompletedFrame> m_queue;
    qint64 m_queuedBytes = 0;
    mutable QMutex m_mutex;
    QWaitCondition m_frameReady;
    std::atomic<quint64> m_dropped{0};
};

#endif // KYGIGAEVISIONSTREAMTHREAD_H
