#ifndef KYVIDEOENCODEROPTIONS_H
#define KYVIDEOENCODEROPTIONS_H

// The encoder option string a new video log hands to the video writer and
// keeps in its index header: comma-separated key=value pairs built from the
// source's encoder settings, with the log's fourcc and mode.

#include "kyvidcapture_global.h"

#include <QtCore/QString>

struct KyVideoEncoderSettings
{
    int encoder = 0;         // 0 MPEG-4 X-Video, 1 H.264, 2 VP8, 3 raw
    int bitRate = 0;         // bit/s, 0 = no limit
    int crf = 23;
    int gopSize = 100;
    QString preset = QStringLiteral("veryfast");
    QString tune;            // may be empty
    bool useNVidiaEncoder = false;
    int vp8Deadline = 1;     // 1 real time, 1000000 good, 0 best
    int vp8CPUUsage = 5;     // percent
};

struct KyVideoEncoderOptions
{
    QString text;
    int fourcc = 0;
    int mode = 0; // video log mode: 2 raw, else 0
};

// `frameFourcc` is the fourcc of the frame being stored (the device's).
KYVIDCAPTURE_EXPORT KyVideoEncoderOptions kyVideoEncoderOptions(const KyVideoEncoderSettings& settings,
                                                               quint32 frameFourcc);

#endif // KYVIDEOENCODEROPTIONS_H
