#include "kyvideoencoderoptions.h"

#include "videowriter.h"

KyVideoEncoderOptions kyVideoEncoderOptions(const KyVideoEncoderSettings& s, quint32 frameFourcc)
{
    using kyvio::VideoWriter;
    KyVideoEncoderOptions out;
    switch (s.encoder) {
    case 1: out.fourcc = VideoWriter::fourcc('h', '2', '6', '4'); break;
    case 2: out.fourcc = VideoWriter::fourcc('V', 'P', '8', '0'); break;
    case 3:
        out.fourcc = VideoWriter::fourcc('Y', 'R', 'A', 'W');
        out.mode = 2;
        break;
    default: out.fourcc = VideoWriter::fourcc('x', 'v', 'i', 'd'); break;
    }
    QString& t = out.text;
    if (frameFourcc == quint32(VideoWriter::fourcc('N', 'V', '1', '2')))
        t = QStringLiteral("NV12 ");
    const QString b = QString::number(s.bitRate);
    const QString b2 = QString::number(qint64(s.bitRate) * 2);
    if (s.bitRate != 0)
        t += QStringLiteral("bit_rate=") + b + QStringLiteral(",bit_rate_tolerance=") + b;
    if (s.encoder == 1) {
        if (!t.isEmpty())
            t += QLatin1Char(',');
        t += QStringLiteral("crf=%1,gop_size=%2,preset=%3").arg(s.crf).arg(s.gopSize).arg(s.preset);
        if (!s.tune.isEmpty())
            t += QStringLiteral(",tune=") + s.tune;
        if (s.bitRate != 0)
            t += QStringLiteral(",rc_max_rate=") + b + QStringLiteral(",rc_buffer_size=") + b2;
        if (s.useNVidiaEncoder)
            t += QStringLiteral(",codec=h264_nvenc");
        qCDebug(kyVidCapture).noquote() << "option_args" << t;
    } else if (s.encoder == 2) {
        if (!t.isEmpty())
            t += QLatin1Char(',');
        const int cpuUsed = (100 - s.vp8CPUUsage) * 16 / 100;
        qCDebug(kyVidCapture) << "VP8" << cpuUsed;
        t += QStringLiteral("crf=%1,deadline=%2,cpu-used=%3").arg(s.crf).arg(s.vp8Deadline).arg(cpuUsed);
        if (s.bitRate != 0)
            t += QStringLiteral(",rc_max_rate=") + b + QStringLiteral(",rc_min_rate=") + b
                 + QStringLiteral(",rc_buffer_size=") + b2;
    }
    return out;
}
