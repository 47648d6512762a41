#ifndef KYSOUNDIODEVICE_H
#define KYSOUNDIODEVICE_H

// The write-only device the audio input pushes captured bytes into. Every
// chunk goes to the source's block dispatch; without a log file the newest
// pre-trigger window of raw bytes is kept in a ring; with one the bytes go
// to the file, the ring's content first.
//
// Once a log file is handed over while the ring holds sound, the ring is
// drained into the file a piece per incoming chunk (so no single chunk
// blocks the audio thread on a big write), and whole chunks arriving
// meanwhile queue behind it in order: nothing captured after the record
// start is lost, and the pre-trigger sound comes first. Each chunk drains at
// least twice its own length, so the backlog shrinks with every chunk.
//
// Closing a log file (a new one handed over, none handed over, the device
// deleted) flushes the ring and backlog into it and patches both length
// fields of its WAV header to the real size.
//
// Runs wherever the audio input delivers (the thread that prepared the
// capture); no lock. Owned by the source's private part.

#include "kysound_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>

class KySoundSource;

class KYSOUND_EXPORT KySoundIODevice : public QIODevice
{
    Q_OBJECT
public:
    // Bytes drained from the ring into the file at least per chunk.
    static constexpr int DrainPieceSize = 2048;

    // bufferSize: pre-trigger window in bytes (the ring holds that many,
    // capacity bufferSize + 1). source receives every chunk (may be null:
    // then nothing is dispatched); not owned.
    KySoundIODevice(KySoundSource* source, quint32 bufferSize, QObject* parent = nullptr);
    // Completes and closes the log file (see above) and deletes it.
    ~KySoundIODevice() override;

    bool isSequential() const override { return true; }

    // The ring: capacity (window + 1) and the bytes it holds now.
    quint32 ringCapacity() const { return m_capacity; }
    quint32 ringUsed() const;
    // Bytes of queued chunks not yet in the file.
    qint64 backlogSize() const { return m_backlog.size() - m_backlogOffset; }

    // Hands over the recording file (takes ownership; null for none). An
    // existing log file first receives the ring and backlog, gets its
    // header lengths patched, and is closed and deleted.
    void setOutputFile(QIODevice* file);
    QIODevice* outputFile() const { return m_logFile; }
    // Writes ring and backlog completely into the log file. A failed write
    // logs a critical line and drops the rest.
    void flushToOutputFile();

protected:
    // Always -1: nothing can be read back.
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    quint32 ringFree() const;
    void ringPut(const char* data, quint32 size);
    // Writes all of size bytes; false on a failed write.
    bool writeAll(const char* data, qint64 size);
    // Up to budget bytes of ring, then backlog, into the file; false on a
    // failed write.
    bool drain(qint64 budget);
    // Patches the header lengths, closes and deletes the log file.
    void closeLogFile();

    KySoundSource* const m_source;
    const quint32 m_capacity;
    char* m_ring;   // owned, m_capacity bytes
    quint32 m_read = 0;
    quint32 m_write = 0;
    QByteArray m_backlog; // chunks queued behind the ring
    int m_backlogOffset = 0;
    QIODevice* m_logFile = nullptr; // owned
};

#endif // KYSOUNDIODEVICE_H
