// KyRawRS232SourcePrivate: the state of a KyRawRS232Source: its settings
// (GUI thread), the open port and the framing state (packet worker), the
// queue of finished records (worker and senders, under queueLock).
#ifndef KYRAWRS232SOURCEPRIVATE_H
#define KYRAWRS232SOURCEPRIVATE_H

#include "kymindwavereader.h"
#include "kyrawrs232_global.h"
#include "kyreference.h"
#include "kytimerbase.h"
#include "serial/kyserialportsettings.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

class KyData;
class KyProject;
class KyRawRS232Source;
class KyRawRS232SourceQMLProxy;
class KySerialPortDevice;

class KyRawRS232SourcePrivate
{
public:
    // Records waiting for captureFrame; a further record is dropped.
    static constexpr int QueueCapacity = 1000;
    // Longest packet or line one record holds (bytes); longer lines are cut.
    static constexpr int MaxPacketSize = 65535;
    // A received packet or a send whose end lies further than this from the
    // capture clock is drifting (µs).
    static constexpr qint64 MaxDriftInUs = 5000000;
    // Longest time the worker holds the port while it waits for bytes, so
    // that a send from another thread gets its turn (ms).
    static constexpr int IoSliceMs = 10;
    // How long a send waits for its bytes to leave (ms).
    static constexpr int FlushWaitMs = 100;

    KyRawRS232SourcePrivate(KyRawRS232Source* owner, KyProject* project);
    ~KyRawRS232SourcePrivate();

    // Parses magicText into magicBytes; false (logged) on a piece that is
    // not a number.
    bool parseMagic();
    // Effective line speed: the custom rate when its box is checked, else
    // the list's.
    int effectiveBaudRate() const;
    // Releases every queued record. Takes queueLock.
    void clearQueue();
    // Appends a finished record; at capacity it is dropped and the next
    // record appended carries the Overrun flag. Takes queueLock. False when
    // dropped.
    bool enqueue(KyData* record);
    // The oldest queued record or null. Takes queueLock.
    KyReference<KyData> takeQueued();
    // Forgets the framing state (packet begun, partial magic, gathered
    // bytes, MindWave state). Worker only.
    void resetFraming();
    // The capture clock's time, µs.
    qint64 now() const;

    KyRawRS232Source* const owner;
    KyProject* const project;

    // --- Settings (GUI thread; the capture copies them at opening, except
    // data mode and packet size, read as it goes) ---
    // Port, list rate, data bits, parity, stop bits, flow control.
    KySerialPortSettings serial;
    // Name of the port selected last: the display text.
    QString portName;
    bool customBaudRateChecked = false;
    int customBaudRate = 19200;
    std::atomic<int> dataMode{0};
    std::atomic<int> packetSize{256};
    QString magicText;

    // --- Port (opened, closed and written under deviceLock) ---
    QMutex deviceLock;
    // Every call on the device, from the worker's reads and the senders'
    // writes, is made under ioLock (the device serves one thread at a
    // time). ioTurnstile is taken before ioLock and let go once ioLock is
    // held, so that a waiting sender gets the port before the worker's next
    // wait slice.
    QMutex ioLock;
    QMutex ioTurnstile;
    KySerialPortDevice* device = nullptr; // owned
    // The clock that stamps records: the capture timer at opening.
    KyReference<KyTimerBase> clock;
    // µs one character takes on the line; set at opening.
    int characterTime = 0;
    QByteArray magicBytes; // parsed at opening

    // --- Framing (packet worker) ---
    int magicBytesMatched = 0;
    qint64 packetStartTime = -1; // -1: no packet begun
    qint64 preBufferedTime = 0;
    qint64 earliestNextStart = 0;
    // Bytes taken from the port and not yet framed: rx from rxStart on.
    QByteArray rx;
    int rxStart = 0;
    // Where the search for a line feed goes on in rx (text mode).
    int lineScanFrom = 0;
    // Body bytes of a fixed-size packet gathered so far (after its magic).
    QByteArray body;
    // Modem-pin flags of the record, read with the bytes.
    unsigned pinFlags = 0;
    // The packet reader of the MindWave mode.
    KyMindWaveReader mindWave;
    qint64 receivedBytes = 0; // written by the worker only
    // Reading the port failed since it was opened: its far end went away
    // (said once in the log; in live playback with an abort). Written by
    // the reader, read by the live playback's sender too.
    std::atomic<bool> readFailed{false};

    // --- Queue (queueLock) ---
    QMutex queueLock;
    QList<KyData*> queue; // one reference each, oldest first
    bool overrun = false;
    qint64 sentBytes = 0;

    // What scripts and QML views see of the source; one reference held here.
    KyRawRS232SourceQMLProxy* proxy = nullptr;
};

#endif // KYRAWRS232SOURCEPRIVATE_H
