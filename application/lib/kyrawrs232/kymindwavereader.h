#ifndef KYMINDWAVEREADER_H
#define KYMINDWAVEREADER_H

// Byte-level reader of NeuroSky MindWave (ThinkGear) serial packets:
// 0xAA 0xAA, payload length L, L payload bytes, and the checksum, the
// inverse of the low 8 bits of the payload's byte sum. The raw serial
// source's packet reader runs it on its capture worker while the port has
// bytes; one run reads at most one element (a sync byte, the length, the
// whole payload or the checksum) and never waits.
//
//     KyMindWaveReader reader;                 // state WaitSync
//     QByteArray packet;
//     while (device.bytesAvailable() > 0) {
//         if (!reader.run(device, packet))
//             break;                           // wait for more bytes
//         if (reader.isComplete()) {
//             ... packet is one whole packet ...
//             reader.restart();
//         }
//     }
//
// The same steps run on bytes the caller buffered itself with
// run(bytes, available, used, packet), which reports the bytes it took. A
// packet with a wrong checksum is dropped with a debug line only. One
// thread at a time.

#include "kyrawrs232_global.h"

#include <QtCore/QByteArray>

class QIODevice;

class KYRAWRS232_EXPORT KyMindWaveReader
{
public:
    enum State {
        WaitSync = 0,
        WaitSecondSync = 1,
        WaitLength = 2,
        WaitPayload = 3,
        WaitChecksum = 4,
        // A packet is in the output array; restart() before the next run.
        Complete = 5
    };

    static constexpr uchar SyncByte = 0xAA;

    // One step. False: the bytes for the next step have not all arrived,
    // run again later. True: go on (also when the device has nothing).
    // With a right checksum the state becomes Complete and packet holds
    // the whole packet, sync bytes and checksum included.
    bool run(QIODevice& device, QByteArray& packet);
    // The same step on bytes a caller buffered itself: available bytes at
    // bytes, of which used tells how many the step took.
    bool run(const char* bytes, int available, int& used, QByteArray& packet);

    int state() const { return m_state; }
    bool isComplete() const { return m_state == Complete; }
    int payloadLength() const { return m_length; }
    // Back to WaitSync after a completed packet.
    void restart() { m_state = WaitSync; }
    // Back to WaitSync with no payload: the port was (re)opened.
    void reset();

    // The checksum of a payload.
    static uchar checksum(const char* payload, int length);

private:
    template <typename Input>
    bool step(Input& input, QByteArray& packet);

    int m_state = WaitSync;
    int m_length = 0;
    QByteArray m_payload;
};

#endif // KYMINDWAVEREADER_H
