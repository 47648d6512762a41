#ifndef KYTESTWAVFILES_H
#define KYTESTWAVFILES_H

// WAV fixtures for the playback tests, made without the library's own
// header code: a plain 44-byte writer, sample generators, and the outside
// tools that make and check files (sox, soxi, Python's wave module).

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtEndian>

#include <cmath>

namespace kytestwav {

inline void appendLE(QByteArray& out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// The canonical header with the true lengths, then the samples.
inline QByteArray wavBytes(int rate, int channels, int bits, const QByteArray& samples)
{
    QByteArray out;
    out.append("RIFF");
    appendLE(out, quint32(samples.size() + 36), 4);
    out.append("WAVEfmt ");
    appendLE(out, 16, 4);
    appendLE(out, 1, 2);
    appendLE(out, quint32(channels), 2);
    appendLE(out, quint32(rate), 4);
    appendLE(out, quint32(rate * channels * bits / 8), 4);
    appendLE(out, quint32(channels * bits / 8), 2);
    appendLE(out, quint32(bits), 2);
    out.append("data");
    appendLE(out, quint32(samples.size()), 4);
    out.append(samples);
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 16-bit frames whose every sample is its frame number (wrapping at 16
// bits): a block read shows where in the file it starts.
inline QByteArray numberedFrames16(int frames, int channels)
{
    QByteArray out;
    out.reserve(frames * channels * 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            appendLE(out, quint16(i), 2);
    return out;
}

// A sine of hz at rate, on every channel (or on the first only, the others
// at the zero level); 16-bit signed or 8-bit unsigned (zero level 127, as
// the library encodes it).
inline QByteArray sine(int rate, int channels, int bits, double hz, double seconds, double amplitude = 0.5,
                       bool firstChannelOnly = false)
{
    const int frames = int(rate * seconds);
    QByteArray out;
    out.reserve(frames * channels * bits / 8);
    for (int i = 0; i < frames; ++i) {
        const double tone = amplitude * std::sin(2.0 * M_PI * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            const double v = firstChannelOnly && c > 0 ? 0.0 : tone;
            if (bits == 16)
                appendLE(out, quint16(qint16(std::lround(v * 32767.0))), 2);
            else
                out.append(char(quint8(127 + std::lround(v * 127.0))));
        }
    }
    return out;
}

// Frequency of a mono stream of samples, from its rising crossings of the
// zero level.
inline double crossingFrequency(const QVector<double>& samples, double zero, int rate)
{
    int first = -1;
    int last = -1;
    int crossings = 0;
    for (int i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < zero && samples[i] >= zero) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    if (crossings == 0)
        return 0;
    return double(crossings) * rate / double(last - first);
}

// Channel 0 of interleaved 16-bit signed or 8-bit unsigned bytes.
inline QVector<double> channel0(const QByteArray& bytes, int channels, int bits)
{
    QVector<double> out;
    const int frame = channels * bits / 8;
    for (int i = 0; i + frame <= bytes.size(); i += frame) {
        if (bits == 16)
            out.append(qFromLittleEndian<qint16>(bytes.constData() + i));
        else
            out.append(quint8(bytes[i]));
    }
    return out;
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult run(const QString& program, const QStringList& arguments, int timeoutMs = 30000)
{
    QProcess p;
    p.start(program, arguments);
    ToolResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// "Rough frequency" of sox's stat effect; -1 when sox gives none.
inline double soxRoughFrequency(const QString& path)
{
    const ToolResult r = run(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("stat")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)")).match(QString::fromLocal8Bit(r.err));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// "<channels> <rate> <bits> <frames>" as Python's wave module reads the file.
inline QString pythonWaveInfo(const QString& path)
{
    const ToolResult r = run(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"),
                              QStringLiteral("import sys, wave\n"
                                             "w = wave.open(sys.argv[1])\n"
                                             "print(w.getnchannels(), w.getframerate(), 8 * w.getsampwidth(), "
                                             "w.getnframes())"),
                              path});
    return QString::fromLocal8Bit(r.out).trimmed();
}

// Writes a 16-bit file with Python's wave module: frames of samples given as
// one int per channel sample, value (i * 37) % 65536 - 32768.
inline bool pythonWaveWrite(const QString& path, int rate, int channels, int frames)
{
    const ToolResult r = run(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"),
                              QStringLiteral("import sys, wave, struct\n"
                                             "rate, ch, n = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
                                             "w = wave.open(sys.argv[1], 'wb')\n"
                                             "w.setnchannels(ch); w.setsampwidth(2); w.setframerate(rate)\n"
                                             "w.writeframes(b''.join(struct.pack('<h', (i * 37) % 65536 - 32768)"
                                             " for i in range(n * ch)))\n"
                                             "w.close()"),
                              path, QString::number(rate), QString::number(channels), QString::number(frames)});
    return r.exitCode == 0;
}

} // namespace kytestwav

#endif // KYTESTWAVFILES_H
