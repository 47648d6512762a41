// KySoundFileInput: the WAV log file the audio output pulls from during
// playback, resampled on the fly to follow the project's playback speed.
// Read by the audio output in the thread that owns it (the one that opened
// the file); no lock inside: the source's mutex guards opening, seeking and
// the ratio.
#ifndef KYSOUNDFILEINPUT_H
#define KYSOUNDFILEINPUT_H

#include "kysound_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QVector>
#include <QtMultimedia/QAudioFormat>

#include <memory>

class KySoundSource;

// A QFile whose read operation delivers the file's samples converted by
// libsamplerate (SRC_SINC_FASTEST) at ratio = output rate / input rate and
// encoded back into the file's own format. Before setAudioFormat only the
// 44 header bytes can be read (for KyWavHeader::read); afterwards every
// block read from the file is decoded, handed to the source's listeners at
// the file's rate and resampled.
//
// Positions: seek() takes a byte offset of the file (44 = first sample) and
// discards everything decoded or resampled before it. pos() is Qt's count of
// bytes delivered since the last seek and is not a file offset once the
// ratio differs from 1; soundPositionInBytes() gives the offset of the sound
// the resampler has taken in.
class KYSOUND_EXPORT KySoundFileInput : public QFile
{
    Q_OBJECT
public:
    // source receives the decoded samples of every block; it is not owned,
    // outlives the device and may be null (nothing is dispatched).
    KySoundFileInput(const QString& path, KySoundSource* source);
    ~KySoundFileInput() override;

    // Stores the file's format and creates the resampler for its channel
    // count; without a resampler ("Failed to create SRC") no sample is read.
    void setAudioFormat(const QAudioFormat& format);
    const QAudioFormat& audioFormat() const { return m_format; }
    bool hasResampler() const;

    // Output rate over input rate: 0.5 plays twice as fast. libsamplerate
    // takes 1/256 to 256; a value outside makes the next read fail.
    void setRatio(double ratio);
    double ratio() const { return m_ratio; }
    // Forgets the resampler's filter history (after a jump in the file).
    void resetResampler();

    // Byte offset after the header of the next sample the resampler will
    // take in; what was read from the file but not yet resampled does not
    // count.
    qint64 soundPositionInBytes() const;
    // Bytes handed out since the last seek.
    qint64 deliveredSinceSeek() const { return m_delivered; }

    // QIODevice
    bool seek(qint64 offset) override;
    // True when the file is read to its end and every resampled byte has
    // been handed out (Qt's read buffer included).
    bool atEnd() const override;

    // readChannelFinished() is emitted once after each seek, from inside the
    // read that first reports the end: receivers connect queued.

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    struct Resampler;

    // Bytes of the file read raw, in whole frames.
    int blockBytes() const;
    qint64 inputFramesLeft() const;
    // Reads and decodes the next block; false at the end of the file (0)
    // or on an error (-1 in *result).
    bool readNextBlock(qint64* result);
    // Runs the resampler once over the pending input (or, at the end of the
    // file, over its tail); false with -1 on an error.
    bool resample(bool endOfInput);
    qint64 deliver(char* data, qint64 maxSize);
    void discardPending();

    QAudioFormat m_format;
    KySoundSource* m_source; // not owned
    const int m_readBlockSize = 4096;
    double m_ratio = 1.0;
    std::unique_ptr<Resampler> m_resampler;

    QByteArray m_rawInput;
    QByteArray m_outputBytes;
    int m_outputOffset = 0;
    QVector<float> m_inputSamples;
    int m_inputSamplesUsed = 0;
    QVector<float> m_outputSamples;

    // Raw file offset of the next byte readData takes from the file.
    qint64 m_fileOffset = 0;
    // Offset of the last seek and the bytes readData returned since: Qt's
    // read buffer holds m_seekOffset + m_delivered - pos() of them.
    qint64 m_seekOffset = 0;
    qint64 m_delivered = 0;
    // The resampler's tail was flushed at the end of the file.
    bool m_tailFlushed = false;
    bool m_endReported = false;
};

#endif // KYSOUNDFILEINPUT_H
