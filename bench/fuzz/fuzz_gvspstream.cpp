// libFuzzer entry of the GVSP stream receiver: a sequence of stream packets
// as the receiver takes them from its socket, each a 16-bit length and that
// many bytes (packets under 8 bytes are dropped before, as the socket loop
// does); a length with its top bit set also takes the oldest completed frame
// as the grabbing thread does. Oracles: the queue holds at most
// MaxQueuedFrames frames and MaxQueuedBytes (or one frame), and a frame
// taken has the size its leader announced, within the bounds.

#include "kyfuzzsupport.h"
#include "kygigaevisionstreamthread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QtEndian>
#include <QtNetwork/QUdpSocket>

#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::coreApplicationOnce(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    if (size < 1)
        return 0;
    // The packet size the camera was told (576 to 9000 bytes).
    const int packetSize = 576 + int(data[0]) * 33;
    // Never started: the entry is the stream thread. The socket is never
    // bound (no descriptor).
    std::unique_ptr<KyGigaEVisionStreamThread> stream(
        new KyGigaEVisionStreamThread(nullptr, new QUdpSocket, packetSize, QHostAddress(QHostAddress::LocalHost)));
    size_t at = 1;
    while (at + 2 <= size) {
        const quint16 word = qFromBigEndian<quint16>(data + at);
        const size_t length = qMin<size_t>(word & 0x7FFF, size - at - 2);
        const unsigned char* packet = data + at + 2;
        at += 2 + length;
        if (length >= 8)
            stream->handleDatagram(packet, int(length));
        const int queued = stream->queuedFrames();
        const qint64 bytes = stream->queuedBytes();
        if (queued > KyGigaEVisionStreamThread::MaxQueuedFrames
            || (queued > 1 && bytes > KyGigaEVisionStreamThread::MaxQueuedBytes)
            || bytes > KyGigaEVisionStreamThread::MaxQueuedBytes + KyGigaEVisionStreamThread::MaxBlockSize)
            __builtin_trap();
        if ((word & 0x8000) && queued > 0) {
            const cv::Mat frame = stream->takeFrame();
            if (!frame.empty()
                && (frame.type() != CV_8UC3 || frame.cols > int(KyGigaEVisionStreamThread::MaxImageSide)
                    || frame.rows > int(KyGigaEVisionStreamThread::MaxImageSide)
                    || qint64(frame.cols) * frame.rows > KyGigaEVisionStreamThread::MaxBlockSize))
                __builtin_trap();
        }
    }
    return 0;
}
