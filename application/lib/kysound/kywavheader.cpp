// KyWavHeader: reading, writing and patching the 44-byte WAV header.
#include "kywavheader.h"

#include <QtCore/QIODevice>
#include <QtCore/QtEndian>

#include <cstring>

namespace {

constexpr int HeaderSize = 44;

void put16(char* at, quint16 value)
{
    qToLittleEndian<quint16>(value, at);
}

void put32(char* at, quint32 value)
{
    qToLittleEndian<quint32>(value, at);
}

quint16 get16(const char* at)
{
    return qFromLittleEndian<quint16>(at);
}

quint32 get32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

} // namespace

KyWavHeader::KyWavHeader() = default;

KyWavHeader::KyWavHeader(const QAudioFormat& format, qint64 dataLength) : m_format(format), m_dataLength(dataLength) {}

KyWavHeader::KyWavHeader(const KyWavHeader& other) = default;
KyWavHeader::KyWavHeader(KyWavHeader&& other) noexcept = default;
KyWavHeader& KyWavHeader::operator=(const KyWavHeader& other) = default;
KyWavHeader& KyWavHeader::operator=(KyWavHeader&& other) noexcept = default;
KyWavHeader::~KyWavHeader() = default;

bool KyWavHeader::read(QIODevice& device)
{
    if (!device.isSequential() && !device.seek(0))
        return false;
    char h[HeaderSize];
    if (device.read(h, HeaderSize) != HeaderSize)
        return false;
    const bool riff = std::memcmp(h, "RIFF", 4) == 0;
    const bool rifx = std::memcmp(h, "RIFX", 4) == 0;
    if ((!riff && !rifx) || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0
        || get16(h + 20) != 1)
        return false;

    m_format.setByteOrder(riff ? QAudioFormat::LittleEndian : QAudioFormat::BigEndian);
    m_format.setChannelCount(get16(h + 22));
    m_format.setCodec(QStringLiteral("audio/pcm"));
    const quint32 rate = get32(h + 24);
    m_format.setSampleRate(int(qMin<quint32>(rate, quint32(MaxSampleRate) + 1)));
    const int bits = get16(h + 34);
    m_format.setSampleSize(bits);
    const int channels = get16(h + 22);
    bool ok = channels >= 1 && channels <= MaxChannels && rate >= 1 && rate <= quint32(MaxSampleRate);
    if (bits == 8)
        m_format.setSampleType(QAudioFormat::UnSignedInt);
    else if (bits == 16)
        m_format.setSampleType(QAudioFormat::SignedInt);
    else
        ok = false;
    // The length fields of a recording cut off before its close say 0: the
    // size is the truth.
    m_dataLength = device.size() - HeaderSize;
    m_declaredDataLength = get32(h + 40);
    return ok;
}

bool KyWavHeader::write(QIODevice& device) const
{
    char h[HeaderSize];
    const int bits = m_format.sampleSize();
    const int channels = m_format.channelCount();
    const int rate = m_format.sampleRate();
    std::memcpy(h, m_format.byteOrder() == QAudioFormat::LittleEndian ? "RIFF" : "RIFX", 4);
    put32(h + 4, quint32(m_dataLength + 36));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, quint16(channels));
    put32(h + 24, quint32(rate));
    // A foreign header's numbers (a clone copies any) may be far beyond
    // what a device plays: the products are taken in 64 bits, the fields
    // keep their low bits.
    put32(h + 28, quint32(qint64(bits) * rate * channels / 8));
    put16(h + 32, quint16(qint64(bits) * channels / 8));
    put16(h + 34, quint16(bits));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, quint32(m_dataLength));
    return device.write(h, HeaderSize) == HeaderSize;
}

bool KyWavHeader::writeDataLength(QIODevice& device, qint64 length)
{
    if (device.isSequential())
        return false;
    char field[4];
    put32(field, quint32(length + 36));
    if (!device.seek(4) || device.write(field, 4) != 4)
        return false;
    put32(field, quint32(length));
    if (!device.seek(40) || device.write(field, 4) != 4)
        return false;
    return true;
}
