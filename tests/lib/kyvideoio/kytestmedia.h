// Media fixtures for the video I/O tests, made and read by Debian's ffmpeg
// and ffprobe (the independent reader), and a capture of what the bridge
// prints on standard output and standard error.
#ifndef KYTESTMEDIA_H
#define KYTESTMEDIA_H

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Runs ffmpeg with `args` (after -y -hide_banner -loglevel error); true on
// exit code 0.
inline bool kyFfmpeg(const QStringList& args, QByteArray* output = nullptr, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList {"-y", "-hide_banner", "-loglevel", "error", "-nostdin"} + args);
    if (!p.waitForFinished(timeoutMs))
        return false;
    if (output)
        *output = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        qWarning("ffmpeg failed: %s", p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// ffprobe's JSON for `file` with the given extra arguments.
inline QJsonObject kyFfprobe(const QString& file, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList {"-v", "error", "-of", "json"} + args + QStringList {file});
    p.waitForFinished(120000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The first video stream as ffprobe sees it (frames counted).
inline QJsonObject kyProbeVideo(const QString& file)
{
    const QJsonObject o = kyFfprobe(file, {"-select_streams", "v:0", "-count_frames", "-show_streams"});
    return o.value("streams").toArray().at(0).toObject();
}

// Frame `n` (decoder output order) of the first video stream as packed
// BGR24, decoded by ffmpeg.
inline QByteArray kyFfmpegFrame(const QString& file, int n)
{
    QByteArray raw;
    kyFfmpeg({"-i", file, "-map", "0:v:0", "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n), "-fps_mode", "passthrough",
              "-frames:v", "1", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"},
             &raw);
    return raw;
}

// Overwrites the payload of video packet `n` of `file` (all but its first
// four bytes) with 0xFF, as a damaged sector or a torn transfer leaves it.
inline bool kyDamagePacket(const QString& file, int n)
{
    const QJsonArray packets =
        kyFfprobe(file, {"-select_streams", "v:0", "-show_entries", "packet=pos,size"}).value("packets").toArray();
    if (n >= packets.size())
        return false;
    const qint64 pos = packets.at(n).toObject().value("pos").toString().toLongLong();
    const qint64 size = packets.at(n).toObject().value("size").toString().toLongLong();
    QFile f(file);
    if (size < 8 || !f.open(QIODevice::ReadWrite) || !f.seek(pos + 4))
        return false;
    return f.write(QByteArray(int(size - 4), '\xff')) == size - 4;
}

inline double kyRational(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[1].toDouble() == 0)
        return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

// Largest difference of two equally long byte arrays (-1: lengths differ).
inline int kyMaxDifference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(uchar(a[i])) - int(uchar(b[i]))));
    return worst;
}

// Mean difference per byte of two equally long, non-empty byte arrays (a
// huge number otherwise): pictures of the same frame stay near 0.
inline double kyMeanDifference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    qint64 sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return double(sum) / a.size();
}

// Everything written to file descriptors 1 and 2 while it lives.
class KyCapturedOutput
{
public:
    KyCapturedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        char name[] = "/tmp/kyvideoio-output-XXXXXX";
        m_fd = mkstemp(name);
        unlink(name);
        m_out = dup(1);
        m_err = dup(2);
        dup2(m_fd, 1);
        dup2(m_fd, 2);
    }
    ~KyCapturedOutput() { text(); }
    // Restores the descriptors (once) and returns what was written.
    QByteArray text()
    {
        if (m_fd >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            dup2(m_out, 1);
            dup2(m_err, 2);
            ::close(m_out);
            ::close(m_err);
            lseek(m_fd, 0, SEEK_SET);
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
                m_text.append(buffer, int(n));
            ::close(m_fd);
            m_fd = -1;
        }
        return m_text;
    }

private:
    int m_fd = -1;
    int m_out = -1;
    int m_err = -1;
    QByteArray m_text;
};

#endif // KYTESTMEDIA_H
