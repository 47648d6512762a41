// KyGPSLineBuffer: cuts what a GPS connection delivers into lines, on the
// GPS source's capture thread. No lock.
#ifndef KYGPSLINEBUFFER_H
#define KYGPSLINEBUFFER_H

#include "kygps_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QQueue>

// Stream bytes join until a line feed ends a line (the line keeps its line
// end); the end of a datagram, and the end of a stream, also end a line.
// A line keeps at most MaxLineBytes: the rest of a longer one is dropped up
// to its end, so a peer that never ends a line costs no more memory than
// that. A burst of dropping (from the first byte dropped until a line of
// normal length ends) is reported once by takeOverflowStart().
class KYGPS_EXPORT KyGPSLineBuffer
{
public:
    // An NMEA sentence has at most 82 characters and gpsd's longest
    // reports (a sky view of many satellites) a few KiB.
    static constexpr int MaxLineBytes = 4096;

    void appendStream(const char* data, qint64 size);
    void appendStream(const QByteArray& bytes) { appendStream(bytes.constData(), bytes.size()); }
    void appendDatagram(const QByteArray& datagram);
    // The stream ended: an unfinished line becomes a line.
    void endOfStream();

    bool hasLine() const { return !m_lines.isEmpty(); }
    // The oldest complete line; false when none is complete.
    bool takeLine(QByteArray& line);

    // Bytes of the unfinished line.
    int pendingSize() const { return m_partial.size(); }
    // Bytes dropped since the last clear().
    qint64 droppedBytes() const { return m_dropped; }
    // True once for each burst of dropping, at the first call after it began.
    bool takeOverflowStart();

    void clear();

private:
    void appendPart(const char* data, qint64 size);
    void finishLine();

    QQueue<QByteArray> m_lines;
    QByteArray m_partial;
    qint64 m_dropped = 0;
    bool m_truncated = false; // bytes of the unfinished line were dropped
    bool m_inBurst = false;
    bool m_burstReported = true;
};

#endif // KYGPSLINEBUFFER_H
