#ifndef KYCANASCREADER_H
#define KYCANASCREADER_H

// Reader of Vector ASCII (".asc") logs: the header's date and number base,
// then every CAN and CAN FD event line as a frame record with its channel
// index (0 to 15) and its time relative to the "Start of measurement" event.
// Lines it cannot use are reported through the log function and dropped.
// Runs in any one thread; holds no Qt objects.

#include "kycan_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <atomic>
#include <functional>

class QIODevice;
class KyData;

class KYCAN_EXPORT KyCANAscReader
{
public:
    using LogFunction = std::function<void(const QString& text)>;
    // channel index 0..15, fd: the frame is a KyCANFDFrameData (else a
    // KyCANFrameData); the callee takes a reference if it keeps the frame.
    using FrameFunction = std::function<void(int channel, bool fd, KyData* frame)>;
    using ProgressFunction = std::function<void(int percent)>;

    explicit KyCANAscReader(LogFunction log);

    // Reads the whole device (size in bytes for the progress, 0: unknown)
    // while running is true. False when the header's date cannot be parsed
    // or no line ends the header (nothing of the body is read then). A line
    // of 64 KiB or more is skipped whole, with one message.
    bool read(QIODevice& device, qint64 size, const std::atomic<bool>& running, const FrameFunction& frames,
              const ProgressFunction& progress);

    // The date of the "date" header line (null without one).
    QDateTime logDate() const { return m_logDate; }
    // The relative time of the last event line with a valid time stamp, in
    // µs; -1 without one.
    qint64 lastRelativeTime() const { return m_lastRelativeTime; }
    int base() const { return m_base; }
    void setBase(int base) { m_base = base; }

    // The text after "date " of the header line; invalid when no form fits.
    static QDateTime parseDate(const QString& text);
    // One body line (trimmed or not): hands an accepted frame to frames.
    // Returns false when the line ends the body ("End TriggerBlock").
    bool readEventLine(const QByteArray& line, int lineNumber, const FrameFunction& frames);

private:
    struct Token {
        const char* p = nullptr;
        int n = 0;
        QString text() const { return QString::fromLatin1(p, n); }
        bool is(const char* s) const;
    };
    void parseCAN(const Token* t, int count, int lineNumber, qint64 time, int channel, const FrameFunction& frames);
    void parseCANFD(const Token* t, int count, int lineNumber, qint64 time, int channel, const FrameFunction& frames);
    bool parseIdentifier(const Token& token, uint& id, uint& flags) const;
    static quint64 errorFrameFlags(const Token* t, int count);
    void failed(const Token& token, int lineNumber);

    LogFunction m_log;
    QDateTime m_logDate;
    int m_base = 10;
    qint64 m_startOffset = 0;
    qint64 m_lastRelativeTime = -1;
};

#endif // KYCANASCREADER_H
