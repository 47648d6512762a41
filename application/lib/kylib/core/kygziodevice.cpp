#include "kygziodevice.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileDevice>

#include <algorithm>
#include <cstring>

namespace {
// Window bits 15 plus 32: zlib or gzip header, detected.
constexpr int AutoDetectWindowBits = 15 + 32;
} // namespace

KyGZIODevice::KyGZIODevice(QIODevice* source) : m_source(source)
{
    std::memset(&m_stream, 0, sizeof(m_stream));
    m_stream.next_out = m_outputBuffer;
    m_stream.avail_out = BufferSize; // nothing produced yet
    m_streamReady = inflateInit2(&m_stream, AutoDetectWindowBits) == Z_OK;
    open(QIODevice::ReadOnly);
    if (!m_streamReady)
        fail(QStringLiteral("Z Stream Error"));
    else if (!m_source || !m_source->isReadable())
        fail(QStringLiteral("Compressed source device is not open for reading"));
    else
        inflateInOut();
}

KyGZIODevice::~KyGZIODevice()
{
    if (m_streamReady)
        inflateEnd(&m_stream);
}

bool KyGZIODevice::isSequential() const
{
    return true;
}

bool KyGZIODevice::atEnd() const
{
    return QIODevice::bytesAvailable() == 0 && m_outputPos >= produced() && (m_finished || m_failed);
}

qint64 KyGZIODevice::bytesAvailable() const
{
    return QIODevice::bytesAvailable() + (produced() - m_outputPos);
}

qint64 KyGZIODevice::readData(char* data, qint64 maxSize)
{
    for (;;) {
        const int available = produced() - m_outputPos;
        if (available > 0) {
            const int n = int(std::min<qint64>(maxSize, available));
            std::memcpy(data, m_outputBuffer + m_outputPos, size_t(n));
            m_outputPos += n;
            // Refill at once, so that atEnd() knows the end when it is there.
            // A failure shows at the next call, after these bytes.
            if (m_outputPos == produced() && !m_finished && !m_failed)
                inflateInOut();
            return n;
        }
        if (m_finished || m_failed)
            return -1;
        // Produces output, or finishes, or fails: never loops without change.
        inflateInOut();
    }
}

qint64 KyGZIODevice::writeData(const char* data, qint64 len)
{
    Q_UNUSED(data);
    Q_UNUSED(len);
    return -1;
}

void KyGZIODevice::fail(const QString& text)
{
    m_failed = true;
    setErrorString(text);
}

bool KyGZIODevice::readInput()
{
    // Keeps pending bytes (at most a few, at a member boundary) in front.
    if (m_stream.avail_in > 0 && m_stream.next_in != m_inputBuffer)
        std::memmove(m_inputBuffer, m_stream.next_in, m_stream.avail_in);
    m_stream.next_in = m_inputBuffer;
    char* to = reinterpret_cast<char*>(m_inputBuffer) + m_stream.avail_in;
    const qint64 room = BufferSize - qint64(m_stream.avail_in);
    const qint64 n = m_source->isSequential() ? readSequential(to, room) : m_source->read(to, room);
    if (n < 0) {
        const QString error = m_source->errorString();
        fail(error.isEmpty() ? QStringLiteral("Read error on the compressed source") : error);
        return false;
    }
    // A file or buffer knows its end; a sequential source said so above.
    if (n == 0 || (!m_source->isSequential() && m_source->atEnd()))
        m_sourceEnded = true;
    if (n > 0)
        m_anyInput = true;
    m_stream.avail_in += uInt(n);
    return true;
}

qint64 KyGZIODevice::readSequential(char* data, qint64 maxSize)
{
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        const qint64 n = m_source->read(data, maxSize);
        if (n > 0)
            return n;
        if (n < 0) {
            // A file on a pipe says when its read failed; sockets and
            // processes give -1 once they closed, which is their end.
            const auto* file = qobject_cast<const QFileDevice*>(m_source);
            if (file && file->error() != QFileDevice::NoError)
                return -1;
            const QString reason = m_source->errorString();
            if (reason != QIODevice::tr("Unknown error"))
                m_sourceEndReason = reason;
            return 0;
        }
        // Nothing buffered now. A source that can wait for more (a socket,
        // a process) does so; one that cannot (a file on a pipe, whose
        // blocking read gave 0 at its end of file) has ended.
        const qint64 left = SourceWaitLimitMs - silence.elapsed();
        if (left <= 0) {
            m_sourceEndReason = QStringLiteral("no data from the source for %1 s").arg(SourceWaitLimitMs / 1000);
            return 0;
        }
        if (!m_source->waitForReadyRead(int(left)) && m_source->bytesAvailable() <= 0
            && silence.elapsed() < SourceWaitLimitMs)
            return 0;
    }
}

QString KyGZIODevice::truncatedText() const
{
    const QString text = QStringLiteral("Compressed data ends before the end of the stream");
    return m_sourceEndReason.isEmpty() ? text : text + QStringLiteral(": ") + m_sourceEndReason;
}

int KyGZIODevice::inflateInOut()
{
    m_stream.next_out = m_outputBuffer;
    m_stream.avail_out = BufferSize;
    m_outputPos = 0;
    if (m_failed)
        return -1;
    if (m_finished)
        return 0;

    for (;;) {
        if (noInputPending() && !m_sourceEnded && !readInput())
            return -1;

        if (m_memberEnded) {
            // Another gzip member follows, or bytes that are not part of
            // the stream.
            if (m_stream.avail_in < 2 && !m_sourceEnded) {
                if (!readInput())
                    return -1;
                continue;
            }
            if (noInputPending()) {
                m_finished = true;
                return 0;
            }
            if (m_stream.avail_in >= 2 && m_stream.next_in[0] == 0x1f && m_stream.next_in[1] == 0x8b) {
                inflateReset(&m_stream);
                m_memberEnded = false;
            } else {
                m_stream.avail_in = 0;
                m_finished = true;
                setErrorString(QStringLiteral("Bytes after the end of the compressed data were ignored"));
                return 0;
            }
        }

        if (noInputPending() && !m_anyInput) {
            m_finished = true; // an empty source: no data at all
            return 0;
        }

        const uInt outBefore = m_stream.avail_out;
        const uInt inBefore = m_stream.avail_in;
        const int ret = inflate(&m_stream, Z_NO_FLUSH);
        switch (ret) {
        case Z_STREAM_END:
            m_memberEnded = true;
            break;
        case Z_OK:
        case Z_BUF_ERROR:
            if (m_stream.avail_out == outBefore && m_stream.avail_in == inBefore
                && (m_sourceEnded || m_stream.avail_in > 0)) {
                // No progress and no more input to come: the stream stops
                // before its end.
                fail(truncatedText());
                return -1;
            }
            break;
        case Z_STREAM_ERROR:
            fail(QStringLiteral("Z Stream Error"));
            return -1;
        default: // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
            fail(QStringLiteral("Damaged compressed data: ")
                 + (m_stream.msg ? QString::fromLatin1(m_stream.msg) : QString::number(ret)));
            return -1;
        }
        if (m_stream.avail_out == 0)
            return 0;
    }
}
