#ifndef KYWAVHEADER_H
#define KYWAVHEADER_H

// The canonical 44-byte RIFF/WAVE header of the sound logs: one 16-byte
// "fmt " chunk at byte 12, the "data" chunk header at byte 36, the PCM
// frames right after it. All numbers least significant byte first, in a
// "RIFX" (big-endian samples) file too:
//    0  "RIFF" / "RIFX"     4  data length + 36     8  "WAVE"
//   12  "fmt "             16  16                  20  1 (PCM)
//   22  channels           24  rate (Hz)           28  byte rate
//   32  bytes per frame    34  bits per sample     36  "data"
//   40  data length
// A reader takes the data length from the device size (size - 44), never
// from the fields: a recording cut off before its close still reads whole.
// Value class; no logging, failures only through the results.

#include "kysound_global.h"

#include <QtMultimedia/QAudioFormat>

class QIODevice;

class KYSOUND_EXPORT KyWavHeader
{
public:
    KyWavHeader();
    KyWavHeader(const QAudioFormat& format, qint64 dataLength);
    KyWavHeader(const KyWavHeader& other);
    KyWavHeader(KyWavHeader&& other) noexcept;
    KyWavHeader& operator=(const KyWavHeader& other);
    KyWavHeader& operator=(KyWavHeader&& other) noexcept;
    ~KyWavHeader();

    // Most channels and highest rate a header may give: beyond them no
    // device plays it, and the offsets computed from them would overflow.
    static constexpr int MaxChannels = 64;
    static constexpr int MaxSampleRate = 1000000;

    qint64 dataLength() const { return m_dataLength; }
    // The data length the read header's field gave (0 for a recording that
    // was never closed): more than dataLength() means the file is cut short.
    qint64 declaredDataLength() const { return m_declaredDataLength; }
    void setDataLength(qint64 length) { m_dataLength = length; }
    const QAudioFormat& format() const { return m_format; }

    static qint64 headerLength() { return 44; }

    // Parses the header (from 0 on a random-access device). False for a
    // short or foreign header (this object unchanged), and for a sample
    // size other than 8 or 16 bits, no channel or more than MaxChannels, or
    // a rate of 0 or above MaxSampleRate (then channels, rate, size and
    // data length are already taken).
    bool read(QIODevice& device);
    // Writes the 44 bytes at the device's current position in one call.
    bool write(QIODevice& device) const;
    // Patches both length fields of a header already written (RIFF length
    // at 4 = length + 36, data length at 40), low 32 bits each, and leaves
    // the device at the end of the header. False on a sequential device
    // (nothing written) or a failed seek or write.
    static bool writeDataLength(QIODevice& device, qint64 length);

private:
    QAudioFormat m_format;
    qint64 m_dataLength = 0;
    qint64 m_declaredDataLength = 0;
};

#endif // KYWAVHEADER_H
