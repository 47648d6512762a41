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
// Two 16 KiB buffers (compressed input and inflated output). The source is
// not owned and must stay open while this device is read. One thread at a
// time.
class KYLIB_EXPORT KyGZIODevice : public QIODevice
{
    Q_OBJECT
public:
    static constexpr int BufferSize = 16384;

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
    // The current member (or zlib stream) ended; what follows decides.
    bool m_memberEnded = false;
    int m_outputPos = 0;
    unsigned char m_inputBuffer[BufferSize];
    unsigned char m_outputBuffer[BufferSize];
};

#endif // KYGZIODEVICE_H
