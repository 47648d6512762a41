// KyMindWaveReader: the MindWave packet state machine (capture worker).
#include "kymindwavereader.h"

#include <QtCore/QIODevice>

#include <cstring>

uchar KyMindWaveReader::checksum(const char* payload, int length)
{
    uint sum = 0;
    for (int i = 0; i < length; ++i)
        sum += uchar(payload[i]);
    return uchar(~sum & 0xFF);
}

void KyMindWaveReader::reset()
{
    m_state = WaitSync;
    m_length = 0;
    m_payload.clear();
}

bool KyMindWaveReader::run(QIODevice& device, QByteArray& packet)
{
    if (device.bytesAvailable() <= 0)
        return true;
    char c = 0;
    switch (m_state) {
    case WaitSync:
        if (!device.getChar(&c))
            return false;
        m_payload.clear();
        if (uchar(c) == SyncByte)
            m_state = WaitSecondSync;
        break;
    case WaitSecondSync:
        if (!device.getChar(&c))
            return false;
        m_state = uchar(c) == SyncByte ? WaitLength : WaitSync;
        break;
    case WaitLength:
        if (!device.getChar(&c))
            return false;
        m_length = uchar(c);
        m_state = WaitPayload;
        break;
    case WaitPayload:
        if (device.bytesAvailable() < m_length)
            return false;
        m_payload.resize(m_length);
        if (m_length > 0 && device.read(m_payload.data(), m_length) != m_length)
            return false;
        m_state = WaitChecksum;
        break;
    case WaitChecksum: {
        if (!device.getChar(&c))
            return false;
        const uchar expected = checksum(m_payload.constData(), m_length);
        if (uchar(c) != expected) {
            qCDebug(kyRawRS232).noquote().nospace()
                << "checksum mismatch. " << QString::number(uchar(c), 16) << " "
                << QString::number(expected, 16);
            m_state = WaitSync;
            break;
        }
        packet.resize(m_length + 4);
        char* out = packet.data();
        out[0] = char(SyncByte);
        out[1] = char(SyncByte);
        out[2] = char(m_length);
        if (m_length > 0)
            memcpy(out + 3, m_payload.constData(), size_t(m_length));
        out[m_length + 3] = c;
        m_state = Complete;
        break;
    }
    default:
        qCDebug(kyRawRS232) << "Invalid Mindwave state" << m_state;
        break;
    }
    return true;
}
