// KySoundData: sound blocks and the sample conversions.
#include "kysounddata.h"

#include "kysoundqdata.h"

#include <QtCore/QDebug>
#include <QtMultimedia/QAudioFormat>
#include <QtScript/QScriptValue>

#include <cmath>
#include <cstring>

// Collects the interleaved floats of one block and translates between floats and raw device or
// file bytes. Raw input enters through addRawSamples, which has convertSamplesToFloat append to
// the block's own vector; converFloatSamples goes the other way, replaces its output and touches
// no block. Both conversions are static and keep no state between calls. Nothing here forces the
// sample total to be a multiple of the channel count, so getSampleArray counts whole frames
// itself.
KySoundData::KySoundData(qint64 timeStampInUs, int channelCount)
    : KyData(timeStampInUs), m_channelCount(channelCount)
{
}

KySoundData::KySoundData(const KySoundData& other)
    : KyData(other), m_channelCount(other.m_channelCount), m_samples(other.m_samples)
{
}

// Only the samples are moved: other has a name and is therefore an lvalue, so the KyData part is
// copied.
KySoundData::KySoundData(KySoundData&& other) noexcept
    : KyData(other), m_channelCount(other.m_channelCount), m_samples(std::move(other.m_samples))
{
    // Makes the source empty whatever the vector's move left in it. Its channel count stays as it
    // was.
    other.m_samples = QVector<float>();
}

KySoundData& KySoundData::operator=(const KySoundData& other)
{
    if (this != &other) {
        KyData::operator=(other);
        m_channelCount = other.m_channelCount;
        m_samples = other.m_samples;
    }
    return *this;
}

KySoundData& KySoundData::operator=(KySoundData&& other) noexcept
{
    // Without this check a self-move would end with the block clearing its own samples below.
    if (this != &other) {
        KyData::operator=(other);
        m_channelCount = other.m_channelCount;
        m_samples = std::move(other.m_samples);
        other.m_samples = QVector<float>();
    }
    return *this;
}

// Protected in the class, so code outside the hierarchy can neither delete a block directly nor
// create one on the stack.
KySoundData::~KySoundData() = default;

void KySoundData::addSamples(const QVector<float>& samples)
{
    // Qt's implicit sharing makes the first append cheap. A later += detaches first, so the
    // caller's vector never sees samples added here.
    if (m_samples.isEmpty())
        m_samples = samples; // shares, no copy
    else
        m_samples += samples;
}

void KySoundData::addRawSamples(const char* input, int length, const QAudioFormat& format)
{
    convertSamplesToFloat(m_samples, input, length, format);
}

QVector<float> KySoundData::getSampleArray(int channel) const
{
    QVector<float> out;
    // The channel count is tested first because a marker block's 0 would otherwise be the divisor
    // below.
    if (m_channelCount < 1 || channel < 0 || channel >= m_channelCount)
        return out;
    // Integer division drops an incomplete last frame: 7 samples in 2 channels give 3 frames, and
    // channel 1 then reads indexes 1, 3 and 5.
    const int frames = m_samples.size() / m_channelCount;
    out.resize(frames);
    const float* in = m_samples.constData() + channel;
    for (int i = 0; i < frames; ++i)
        out[i] = in[i * m_channelCount];
    return out;
}

void KySoundData::convertSamplesToFloat(QVector<float>& output, const char* input, int length,
                                        const QAudioFormat& format)
{
    const QAudioFormat::SampleType type = format.sampleType();
    // Floats are copied bit for bit, 4 bytes each, with no scaling or clipping. The memcpy also
    // means input needs no float alignment.
    if (type == QAudioFormat::Float) {
        const int count = length / 4;
        const int at = output.size();
        output.resize(at + count);
        std::memcpy(output.data() + at, input, size_t(count) * 4);
        return;
    }
    if (type != QAudioFormat::SignedInt && type != QAudioFormat::UnSignedInt) {
        qCritical() << "ERROR: unsupported sample-type" << type;
        return;
    }
    const int bits = format.sampleSize();
    const int bytes = bits / 8;
    if (bytes < 1 || bytes > 4) {
        qCritical() << "ERROR: unsupported sample size" << bits;
        return;
    }
    // For 16 bits m is 32767, so signed -32768 decodes to slightly below -1.0 and unsigned 65535
    // to slightly above 1.0. Listeners must not rely on a strict limit of 1. For 32 bits the float
    // rounds up to 2147483648.
    const float m = float((quint64(1) << (bits - 1)) - 1);
    const int count = length / bytes; // a trailing partial sample is dropped
    const int at = output.size();
    output.resize(at + count);
    // Taken after resize, which may move the storage. data() also detaches a vector that is still
    // shared.
    float* out = output.data() + at;
    const auto* in = reinterpret_cast<const uchar*>(input);
    const bool isSigned = type == QAudioFormat::SignedInt;
    // The sizes devices and files use, without the general assembly.
    if (bytes == 2) {
        for (int i = 0; i < count; ++i, in += 2) {
            // Bytes 00 80 give 0x8000: the cast to qint16 turns it into -32768 for signed input,
            // while unsigned input keeps 32768.
            const int v = in[0] | (in[1] << 8);
            out[i] = isSigned ? float(qint16(v)) / m : (float(v) - m) / m;
        }
        return;
    }
    if (bytes == 1) {
        for (int i = 0; i < count; ++i)
            out[i] = isSigned ? float(qint8(in[i])) / m : (float(in[i]) - m) / m;
        return;
    }
    const quint32 signBit = quint32(1) << (bits - 1);
    for (int i = 0; i < count; ++i, in += bytes) {
        quint32 v = 0;
        for (int b = bytes - 1; b >= 0; --b)
            v = (v << 8) | in[b];
        if (isSigned) {
            // Sign-extend from bit n - 1.
            qint64 s = qint64(v);
            // Bytes FF FF FF of a 24-bit sample give 16777215; the sign bit is set, so 16777216 is
            // subtracted and -1 remains. The 64-bit type is needed because at 32 bits the
            // subtracted value is 2^32.
            if (v & signBit)
                s -= qint64(signBit) << 1;
            out[i] = float(s) / m;
        } else {
            out[i] = (float(v) - m) / m;
        }
    }
}

void KySoundData::converFloatSamples(QByteArray& output, const QVector<float>& input, const QAudioFormat& format)
{
    const QAudioFormat::SampleType type = format.sampleType();
    const int count = input.size();
    if (type == QAudioFormat::Float) {
        output.resize(count * 4);
        std::memcpy(output.data(), input.constData(), size_t(count) * 4);
        return;
    }
    if (type != QAudioFormat::SignedInt && type != QAudioFormat::UnSignedInt) {
        qCritical() << "ERROR: unsupported sample-type" << type;
        return;
    }
    const int bits = format.sampleSize();
    output.resize((bits / 8) * count);
    // The decoder also reads 24-bit samples, but there is no encoder for them here.
    if (bits != 8 && bits != 16 && bits != 32) {
        qCritical() << "ERROR: unsupported sample size" << bits;
        return;
    }
    const bool isSigned = type == QAudioFormat::SignedInt;
    char* out = output.data();
    const float* in = input.constData();
    // Each sample is scaled to the full range of its size, clipped at both
    // ends and otherwise rounded to nearest (ties to even), exactly as
    // libsamplerate's src_float_to_short_array (16 bits, in single
    // precision) and src_float_to_int_array (32 bits, in double precision)
    // do; 8 bits follow the 16-bit form. Unsigned samples are the signed
    // value plus the zero level 2^(bits-1) - 1.
    switch (bits) {
    case 8:
        for (int i = 0; i < count; ++i) {
            // The factor is 128, while decoding divides by 127, so decoding and encoding again
            // need not return the same integer. An input of 0.5 becomes 64, stored as 64 signed or
            // 191 unsigned.
            const float x = in[i] * 128.0f;
            const int v = x >= 127.0f ? 127 : x <= -128.0f ? -128 : int(std::lrintf(x));
            const int stored = isSigned ? v : (x >= 127.0f ? 255 : x <= -128.0f ? 0 : v + 127);
            out[i] = char(quint8(stored));
        }
        break;
    case 16:
        for (int i = 0; i < count; ++i) {
            const float x = in[i] * 32768.0f;
            const int v = x >= 32767.0f ? 32767 : x <= -32768.0f ? -32768 : int(std::lrintf(x));
            const int stored = isSigned ? v : (x >= 32767.0f ? 65535 : x <= -32768.0f ? 0 : v + 32767);
            const auto u = quint16(stored);
            // Low byte first on every host: 0.25 becomes 8192, stored as 00 20 when signed, or as
            // 40959 with bytes FF 9F when unsigned.
            out[2 * i] = char(u & 0xff);
            out[2 * i + 1] = char(u >> 8);
        }
        break;
    default:
        for (int i = 0; i < count; ++i) {
            // Double, because a float cannot represent the upper limit 2147483647 exactly.
            const double x = double(in[i]) * 2147483648.0;
            quint32 u;
            if (x >= 2147483647.0)
                u = isSigned ? 2147483647u : 4294967295u;
            else if (x <= -2147483648.0)
                u = isSigned ? 0x80000000u : 0u;
            else
                u = isSigned ? quint32(qint32(std::lrint(x))) : quint32(qint32(std::lrint(x))) + 2147483647u;
            // The unsigned sum above relies on wrapping modulo 2^32: -0.5 gives -1073741824, which
            // plus 2147483647 ends as 1073741823.
            out[4 * i] = char(u & 0xff);
            out[4 * i + 1] = char((u >> 8) & 0xff);
            out[4 * i + 2] = char((u >> 16) & 0xff);
            out[4 * i + 3] = char(u >> 24);
        }
        break;
    }
}

quint64 KySoundData::getTypeID() const
{
    return TypeId;
}

QByteArray KySoundData::toByteArray()
{
    return QByteArray();
}

bool KySoundData::equals(KyData*)
{
    return false;
}

QScriptValue KySoundData::toScriptValue(QScriptEngine*)
{
    return QScriptValue(QScriptValue::UndefinedValue);
}

QObject* KySoundData::createQData()
{
    return new KySoundQData(this);
}
