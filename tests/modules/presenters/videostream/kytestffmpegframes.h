#ifndef KYTESTFFMPEGFRAMES_H
#define KYTESTFFMPEGFRAMES_H

// Frames decoded by FFmpeg for the video presenter's tests and benchmark:
// the testsrc2 pattern with a red box (drawbox) that moves right by
// boxStep pixels per frame, as raw bgr24 (CV_8UC3) or nv12 (CV_8UC1, luma
// rows followed by half as many chroma rows). The box lies over the yellow
// and blue bars, below the diagonal band, where testsrc2 has no red.

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <opencv2/core.hpp>

namespace KyTestFFmpeg {

// The box of frame index in a width x height frame.
inline QRect boxRect(int width, int height, int index, int boxStep = 8)
{
    return QRect(width * 3 / 8 + index * boxStep, height * 3 / 4, width / 8, height / 8);
}

// count frames, or an empty list when ffmpeg failed (error holds why).
inline QVector<cv::Mat> frames(int width, int height, int count, bool nv12 = false, int boxStep = 8,
                               QString* error = nullptr)
{
    const QRect first = boxRect(width, height, 0, boxStep);
    // drawbox has no frame-number variable: sendcmd moves the box, each
    // command a little before its frame's time stamp.
    QStringList commands;
    for (int i = 1; i < count; ++i)
        commands << QStringLiteral("%1 drawbox x %2").arg((i - 0.5) / 25.0, 0, 'f', 3).arg(first.x() + i * boxStep);
    // The commands reach the drawbox after them in the chain.
    QString graph = QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(width).arg(height);
    if (!commands.isEmpty())
        graph += QStringLiteral(",sendcmd=c='%1'").arg(commands.join(QLatin1Char(';')));
    graph += QStringLiteral(",drawbox=x=%1:y=%2:w=%3:h=%4:color=red:t=fill")
                 .arg(first.x()).arg(first.y()).arg(first.width()).arg(first.height());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), graph, QStringLiteral("-frames:v"), QString::number(count),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  nv12 ? QStringLiteral("nv12") : QStringLiteral("bgr24"), QStringLiteral("-")});
    QByteArray raw;
    if (!ffmpeg.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("ffmpeg did not start");
        return {};
    }
    while (ffmpeg.state() != QProcess::NotRunning || ffmpeg.bytesAvailable() > 0) {
        ffmpeg.waitForReadyRead(1000);
        raw += ffmpeg.readAllStandardOutput();
    }
    const int rows = nv12 ? height * 3 / 2 : height;
    const int type = nv12 ? CV_8UC1 : CV_8UC3;
    const qint64 frameBytes = qint64(rows) * width * (nv12 ? 1 : 3);
    if (raw.size() != frameBytes * count) {
        if (error)
            *error = QStringLiteral("ffmpeg gave %1 bytes: %2").arg(raw.size()).arg(QString::fromLocal8Bit(ffmpeg.readAllStandardError()));
        return {};
    }
    QVector<cv::Mat> out;
    for (int i = 0; i < count; ++i)
        out << cv::Mat(rows, width, type, raw.data() + i * frameBytes).clone();
    return out;
}

} // namespace KyTestFFmpeg

#endif // KYTESTFFMPEGFRAMES_H
