#ifndef KYGZIODEVICE_H
#define KYGZIODEVICE_H

#include "kylib_global.h"

#include <QtCore/QIODevice>

#include <zlib.h>

// Read-only stream that inflates a gzip or zlib stream read from another
// device (the header kind is detected), so that a QDataStream or a text
// reader reads a compressed file as if it were plain:
//
//     QFile file(path);                  // open for reading
//     KyGZIODevice gz(&file);            // opens itself ReadOnly
//     QDataStream in(&gz); ...
//     if (gz.hasError()) ...             // damaged or truncated data
//
// Several gzip members one after the other (as `cat a.gz b.gz` makes them)
// read as one stream. Other bytes after the end of the compressed stream
// end the data: everything before them is delivered, then the end is
// reported with errorString() naming the ignored bytes (hasError() stays
// false: the data itself is complete).
//
// A read error of the source, damaged compressed data or a stream that
// stops before its end sets hasError() and errorString(); the bytes
// inflated before the fault are still delivered, then reads return -1 and
// atEnd() is true. The end of the data alone never sets hasError().
//
// A file or buffer ends where its atEnd() says. A sequential source (a pipe,
// a socket, a process) reports atEnd() whenever nothing is buffered, so there
// the end is a read that gives nothing and a waitForReadyRead() that brings
// nothing (a file on a pipe at its end of file, a socket or process that
// closed), or a read of -1 (sockets and processes report their close so).
// Reads block while such a source is open and silent, for at most
// SourceWaitLimitMs at a time; a longer silence ends the source.
//
// Two 16 KiB buffers (compressed input and inflated output). The source is
// not owned and must stay open while this device is read. One thread at a
// time.
class KYLIB_EXPORT KyGZIODevice : public QIODevice
{
    Q_OBJECT
public:
    static constexpr int BufferSize = 16384;
    // Longest wait for more bytes of a sequential source, in milliseconds.
    static constexpr int SourceWaitLimitMs = 30000;

    explicit KyGZIODevice(QIODevice* source);
    ~KyGZIODevice() override;

    bool isSequential() const override;
    bool atEnd() const override;
    qint64 bytesAvailable() const override;
    // True after a source read error or damaged or truncated data.
    bool hasError() const { return m_failed; }

protected:
    // At most the rest of the current 16 KiB block per call; -1 at the end
    // of the data or after an error.
    qint64 readData(char* data, qint64 maxSize) override;
    // The device cannot be written: -1.
    qint64 writeData(const char* data, qint64 len) override;

private:
    // Refills the output buffer; 0 on success, -1 on an error (hasError()).
    int inflateInOut();
    // Reads the next compressed block; false on a read error.
    bool readInput();
    // Reads from a sequential source, waiting while it is open and silent:
    // the byte count, 0 at its end, -1 on a read error.
    qint64 readSequential(char* data, qint64 maxSize);
    // The text for compressed data that stops before the end of the stream.
    QString truncatedText() const;
    void fail(const QString& text);
    int produced() const { return BufferSize - int(m_stream.avail_out); }
    bool noInputPending() const { return m_stream.avail_in == 0; }

    QIODevice* m_source; // not owned
    z_stream m_stream;
    bool m_streamReady = false;
    // Every compressed byte has been inflated (or the rest was ignored).
    bool m_finished = false;
    bool m_failed = false;
    // The source has no more bytes (or gave none on a read).
    bool m_sourceEnded = false;
    // The source gave at least one byte.
    bool m_anyInput = false;
    // Why a sequential source ended, when it said (its error string), or
    // that it stayed silent too long; empty otherwise.
    QString m_sourceEndReason;
    // The current member (or zlib stream) ended; what follows decides.
    bool m_memberEnded = false;
    int m_outputPos = 0;
    unsigned char m_inputBuffer[BufferSize];
    unsigned char m_outputBuffer[BufferSize];
};

#endif // KYGZIODEVICE_H
