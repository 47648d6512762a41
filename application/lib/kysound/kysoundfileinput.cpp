// The playback file device: decode, dispatch, resample, encode. Runs in the
// thread of the audio output that pulls from it.
#include "kysoundfileinput.h"

#include "kysounddata.h"
#include "kysoundsource.h"
#include "kywavheader.h"

#include <samplerate.h>

namespace {

// Floats the resampler may write per call (all channels together).
constexpr int OutputSampleCapacity = 8192;

} // namespace

struct KySoundFileInput::Resampler
{
    SRC_STATE* state = nullptr;
    SRC_DATA data{};

    ~Resampler()
    {
        if (state)
            src_delete(state);
    }
};

KySoundFileInput::KySoundFileInput(const QString& path, KySoundSource* source)
    : QFile(path)
    , m_source(source)
{
}

KySoundFileInput::~KySoundFileInput()
{
    close();
}

void KySoundFileInput::setAudioFormat(const QAudioFormat& format)
{
    m_format = format;
    m_rawInput.reserve(m_readBlockSize);
    m_outputSamples.reserve(OutputSampleCapacity);
    m_resampler.reset();
    discardPending();

    int error = 0;
    SRC_STATE* state =
        format.channelCount() > 0 ? src_new(SRC_SINC_FASTEST, format.channelCount(), &error) : nullptr;
    if (!state) {
        qCWarning(kySound) << "Failed to create SRC" << error;
        return;
    }
    m_resampler.reset(new Resampler);
    m_resampler->state = state;
    m_resampler->data.src_ratio = m_ratio;
}

bool KySoundFileInput::hasResampler() const
{
    return m_resampler != nullptr;
}

void KySoundFileInput::setRatio(double ratio)
{
    m_ratio = ratio;
    if (!m_resampler)
        return;
    // A refused value stays in the data record: the next src_process fails
    // on it and the read reports the error.
    src_set_ratio(m_resampler->state, ratio);
    m_resampler->data.src_ratio = ratio;
}

void KySoundFileInput::resetResampler()
{
    if (!m_resampler)
        return;
    src_reset(m_resampler->state);
    m_tailFlushed = false;
}

qint64 KySoundFileInput::soundPositionInBytes() const
{
    const int sampleBytes = m_format.sampleSize() / 8;
    const qint64 pending = qint64(m_inputSamples.size() - m_inputSamplesUsed) * sampleBytes;
    return qMax<qint64>(0, m_fileOffset - KyWavHeader::headerLength() - pending);
}

bool KySoundFileInput::seek(qint64 offset)
{
    // Qt's read buffer holds resampled bytes, which a forward seek inside it
    // would skip over as if they were file bytes: going through offset 0
    // first makes QIODevice drop the buffer.
    if (pos() > 0 && !QFile::seek(0))
        return false;
    if (!QFile::seek(offset))
        return false;
    m_fileOffset = offset;
    m_seekOffset = offset;
    m_delivered = 0;
    m_endReported = false;
    discardPending();
    if (m_resampler) {
        src_reset(m_resampler->state);
        m_tailFlushed = false;
    }
    return true;
}

bool KySoundFileInput::atEnd() const
{
    if (!isOpen())
        return true;
    if (!m_resampler)
        return QFile::atEnd();
    const bool qtBufferEmpty = pos() >= m_seekOffset + m_delivered;
    return qtBufferEmpty && m_fileOffset >= size() && inputFramesLeft() == 0
        && m_outputOffset >= m_outputBytes.size();
}

int KySoundFileInput::blockBytes() const
{
    const int frameBytes = m_format.sampleSize() / 8 * m_format.channelCount();
    // Whole frames only: a block that ends inside a frame would leave a
    // remainder the resampler can never take.
    if (frameBytes <= 0 || frameBytes > m_readBlockSize)
        return m_readBlockSize;
    return m_readBlockSize - m_readBlockSize % frameBytes;
}

qint64 KySoundFileInput::inputFramesLeft() const
{
    const int channels = m_format.channelCount();
    if (channels <= 0)
        return 0;
    return (m_inputSamples.size() - m_inputSamplesUsed) / channels;
}

void KySoundFileInput::discardPending()
{
    m_outputBytes.clear();
    m_outputOffset = 0;
    m_inputSamples.clear();
    m_inputSamplesUsed = 0;
    m_outputSamples.clear();
}

bool KySoundFileInput::readNextBlock(qint64* result)
{
    m_rawInput.resize(blockBytes());
    const qint64 got = QFile::readData(m_rawInput.data(), m_rawInput.size());
    if (got < 1) {
        *result = got;
        return false;
    }
    m_fileOffset += got;
    m_inputSamples.clear();
    m_inputSamplesUsed = 0;
    KySoundData::convertSamplesToFloat(m_inputSamples, m_rawInput.constData(), int(got), m_format);
    // Listeners get the file's own samples at the file's rate, stamped with
    // the playback clock by the source.
    if (m_source)
        m_source->dispatchSoundData(m_inputSamples);
    return true;
}

bool KySoundFileInput::resample(bool endOfInput)
{
    const int channels = m_format.channelCount();
    const qint64 framesIn = inputFramesLeft();
    SRC_DATA& d = m_resampler->data;
    m_outputSamples.resize(OutputSampleCapacity);
    d.data_in = m_inputSamples.constData() + m_inputSamplesUsed;
    d.input_frames = long(framesIn);
    d.data_out = m_outputSamples.data();
    const long capacity = OutputSampleCapacity / channels;
    // No more output frames than input frames per call keeps a slowed-down
    // block from overrunning the buffer; at the end the whole capacity takes
    // the filter's tail.
    d.output_frames = endOfInput ? capacity : long(qMin<qint64>(capacity, framesIn));
    d.end_of_input = endOfInput ? 1 : 0;
    d.src_ratio = m_ratio;
    d.input_frames_used = 0;
    d.output_frames_gen = 0;
    const int error = src_process(m_resampler->state, &d);
    if (error != 0) {
        qCCritical(kySound) << "ERROR: failed to process samples" << error;
        m_outputSamples.clear();
        return false;
    }
    m_outputSamples.resize(int(d.output_frames_gen) * channels);
    m_inputSamplesUsed += int(d.input_frames_used) * channels;
    KySoundData::converFloatSamples(m_outputBytes, m_outputSamples, m_format);
    m_outputOffset = 0;
    return true;
}

qint64 KySoundFileInput::deliver(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(m_outputBytes.size() - m_outputOffset, maxSize);
    memcpy(data, m_outputBytes.constData() + m_outputOffset, size_t(n));
    m_outputOffset += int(n);
    m_delivered += n;
    return n;
}

qint64 KySoundFileInput::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    if (!m_resampler) {
        // Only the header passes without a resampler.
        const qint64 headerLength = KyWavHeader::headerLength();
        if (m_fileOffset < headerLength) {
            const qint64 got = QFile::readData(data, qMin(headerLength - m_fileOffset, maxSize));
            if (got > 0) {
                m_fileOffset += got;
                m_delivered += got;
            }
            return got;
        }
        qCCritical(kySound) << "ERROR: src_state 0 and WAV header beyond limits, at position" << m_fileOffset;
        return -1;
    }

    // Fill the request: a short read in the middle of the file would leave
    // the audio output waiting for its next period, and a 0 would read as
    // the end.
    qint64 total = 0;
    while (total < maxSize) {
        if (m_outputOffset < m_outputBytes.size()) {
            total += deliver(data + total, maxSize - total);
            continue;
        }
        m_outputBytes.clear();
        m_outputOffset = 0;

        bool endOfInput = false;
        if (inputFramesLeft() == 0) {
            qint64 result = 0;
            if (!readNextBlock(&result)) {
                if (result < 0 || m_tailFlushed)
                    return total > 0 ? total : result;
                // End of the file: let the resampler give out what its
                // filter still holds, then report the end.
                endOfInput = true;
            }
        }
        const int usedBefore = m_inputSamplesUsed;
        if (!resample(endOfInput))
            return total > 0 ? total : -1;
        if (endOfInput && m_outputSamples.isEmpty()) {
            m_tailFlushed = true;
            if (!m_endReported) {
                m_endReported = true;
                emit readChannelFinished();
            }
            return total;
        }
        if (!endOfInput && m_outputSamples.isEmpty() && m_inputSamplesUsed == usedBefore)
            break; // no progress possible; never spin
    }
    return total;
}
