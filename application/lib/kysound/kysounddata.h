#ifndef KYSOUNDDATA_H
#define KYSOUNDDATA_H

// One block of sound as the sound source hands it to its listeners:
// interleaved 32-bit float frames (nominal range -1.0 .. +1.0) and the
// channel count, stamped with the clock time of its first chunk. A block
// with channel count 0 carries no samples and serves as a marker (the sound
// presenter's stop marker). Filled by the capture or playback path, then
// shared by counted reference and only read.
//
// Also home of the two sample conversions between the integer (or float)
// samples of devices and files and floats, used by capture, playback and
// the block reader alike.

#include "kydata.h"
#include "kysound_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QVector>

class QAudioFormat;

class KYSOUND_EXPORT KySoundData : public KyData
{
public:
    static constexpr quint64 TypeId = 0x9257dc799c442da7ULL;

    KySoundData(qint64 timeStampInUs, int channelCount);
    KySoundData(const KySoundData& other);
    KySoundData(KySoundData&& other) noexcept;
    KySoundData& operator=(const KySoundData& other);
    KySoundData& operator=(KySoundData&& other) noexcept;

    int getChannelCount() const { return m_channelCount; }
    // Appends in order; an empty block takes the vector over by sharing.
    void addSamples(const QVector<float>& samples);
    // Decodes raw samples (convertSamplesToFloat) straight onto the end.
    void addRawSamples(const char* input, int length, const QAudioFormat& format);
    // All samples, interleaved.
    const QVector<float>& getSamples() const { return m_samples; }
    // One sample per whole frame of the given channel, in frame order. Empty
    // for a marker block or a channel outside 0 .. channel count - 1.
    QVector<float> getSampleArray(int channel) const;

    // Appends the decoded samples of length bytes of raw input in format.
    // Integers are taken least significant byte first whatever the byte
    // order says; value v / m (signed) or (v - m) / m (unsigned), with
    // m = 2^(bits-1) - 1. A trailing partial sample is dropped. Any other
    // sample type appends nothing and logs a critical line.
    static void convertSamplesToFloat(QVector<float>& output, const char* input, int length,
                                      const QAudioFormat& format);
    // Replaces output with the samples encoded in format (little-endian),
    // scaled to the range of the sample size, rounded and clipped as
    // libsamplerate's src_float_to_short_array / src_float_to_int_array do.
    static void converFloatSamples(QByteArray& output, const QVector<float>& input, const QAudioFormat& format);

    quint64 getTypeID() const override;
    // Empty: the samples are not exposed as bytes.
    QByteArray toByteArray() override;
    // Always false: blocks are not compared.
    bool equals(KyData* other) override;
    // Undefined: blocks are not exposed to scripts.
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KySoundQData; the caller owns it.
    QObject* createQData() override;

protected:
    ~KySoundData() override;

private:
    qint32 m_channelCount;
    QVector<float> m_samples;
};

#endif // KYSOUNDDATA_H
