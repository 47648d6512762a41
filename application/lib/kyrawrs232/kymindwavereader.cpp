// KyMindWaveReader: the MindWave packet state machine (capture worker).
#include "kymindwavereader.h"

#include <QtCore/QIODevice>

#include <cstring>

namespace {

// The reader's two inputs: a device, or bytes the caller holds.
struct DeviceInput
{
    QIODevice& device;
    qint64 available() const { return device.bytesAvailable(); }
    bool getByte(char& c) { return device.getChar(&c); }
    bool read(char* out, int n) { return device.read(out, n) == n; }
};

struct SpanInput
{
    // The caller keeps ownership of the bytes, which must stay valid for the one step. A call that
    // finds too few bytes leaves used as it was, so the caller can offer the same bytes again with
    // more behind them.
    const char* bytes;
    int size;
    int used = 0;
    qint64 available() const { return size - used; }
    bool getByte(char& c)
    {
        if (used >= size)
            return false;
        c = bytes[used++];
        return true;
    }
    bool read(char* out, int n)
    {
        if (size - used < n)
            return false;
        std::memcpy(out, bytes + used, size_t(n));
        used += n;
        return true;
    }
};

} // namespace

uchar KyMindWaveReader::checksum(const char* payload, int length)
{
    // Payload 02 C8 sums to 0xCA and gives 0x35; an empty payload gives 0xFF. The cast to uchar
    // keeps bytes from 0x80 up from being added as negative numbers.
    uint sum = 0;
    for (int i = 0; i < length; ++i)
        sum += uchar(payload[i]);
    return uchar(~sum & 0xFF);
}

void KyMindWaveReader::reset()
{
    // Unlike restart(), this also forgets the length and the bytes of a half-read packet.
    m_state = WaitSync;
    m_length = 0;
    m_payload.clear();
}

bool KyMindWaveReader::run(QIODevice& device, QByteArray& packet)
{
    DeviceInput input{device};
    return step(input, packet);
}

bool KyMindWaveReader::run(const char* bytes, int available, int& used, QByteArray& packet)
{
    SpanInput input{bytes, available};
    const bool goOn = step(input, packet);
    used = input.used;
    return goOn;
}

template <typename Input>
bool KyMindWaveReader::step(Input& input, QByteArray& packet)
{
    // Having no input counts as "go on" and leaves the state alone, so the next call resumes at
    // the same element.
    if (input.available() <= 0)
        return true;
    char c = 0;
    switch (m_state) {
    case WaitSync:
        if (!input.getByte(c))
            return false;
        m_payload.clear();
        if (uchar(c) == SyncByte)
            m_state = WaitSecondSync;
        break;
    case WaitSecondSync:
        if (!input.getByte(c))
            return false;
        // A byte that is not the second sync is consumed, and the search starts over with the byte
        // after it.
        m_state = uchar(c) == SyncByte ? WaitLength : WaitSync;
        break;
    case WaitLength:
        if (!input.getByte(c))
            return false;
        m_length = uchar(c);
        m_state = WaitPayload;
        break;
    case WaitPayload:
        // The whole payload at once, or nothing of it.
        if (input.available() < m_length)
            return false;
        // With length 0 nothing is read here; the pending byte is left for the checksum state.
        m_payload.resize(m_length);
        if (m_length > 0 && !input.read(m_payload.data(), m_length))
            return false;
        m_state = WaitChecksum;
        break;
    case WaitChecksum: {
        if (!input.getByte(c))
            return false;
        const uchar expected = checksum(m_payload.constData(), m_length);
        if (uchar(c) != expected) {
            qCDebug(kyRawRS232).noquote().nospace()
                << "checksum mismatch. " << QString::number(uchar(c), 16) << " " << QString::number(expected, 16);
            // The bytes of the bad packet stay consumed; they are not searched again for a sync
            // pair.
            m_state = WaitSync;
            break;
        }
        // Two sync bytes, the length and the checksum make the 4 extra bytes: a payload of 4 gives
        // a packet of 8. The caller's array is not touched before this point.
        packet.resize(m_length + 4);
        char* out = packet.data();
        out[0] = char(SyncByte);
        out[1] = char(SyncByte);
        out[2] = char(m_length);
        if (m_length > 0)
            std::memcpy(out + 3, m_payload.constData(), size_t(m_length));
        out[m_length + 3] = c;
        m_state = Complete;
        break;
    }
    // Complete ends up here too: nothing is consumed and the state stays, so a loop makes no
    // progress until restart().
    default:
        qCDebug(kyRawRS232) << "Invalid Mindwave state" << m_state;
        break;
    }
    return true;
}
