#ifndef KYVIDEOIO_GLOBAL_H
#define KYVIDEOIO_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYVIDEOIO_LIBRARY)
#define KYVIDEOIO_EXPORT Q_DECL_EXPORT
#else
#define KYVIDEOIO_EXPORT Q_DECL_IMPORT
#endif

// Diagnostics of the video I/O layer ("pelkora.videoio").
Q_DECLARE_LOGGING_CATEGORY(kyVideoIo)

namespace kyvio {

// Back ends (API preferences).
enum VideoCaptureAPIs {
    CAP_ANY = 0,
    CAP_V4L2 = 700,      // local cameras by index
    CAP_INTELPERC = 1500, // depth cameras by index
    CAP_GSTREAMER = 1800, // GStreamer pipeline strings
    CAP_FFMPEG = 1900     // the video bridge
};

// Capture property ids.
enum VideoCaptureProperties {
    CAP_PROP_POS_MSEC = 0,
    CAP_PROP_POS_FRAMES = 1,
    CAP_PROP_POS_AVI_RATIO = 2,
    CAP_PROP_FRAME_WIDTH = 3,
    CAP_PROP_FRAME_HEIGHT = 4,
    CAP_PROP_FPS = 5,
    CAP_PROP_FOURCC = 6,
    CAP_PROP_FRAME_COUNT = 7,
    CAP_PROP_CONVERT_RGB = 16, // 0 keeps NV12 data unconverted
    CAP_PROP_SAR_NUM = 40,
    CAP_PROP_SAR_DEN = 41,
    CAP_PROP_CANCEL = 114,       // any value: ends a blocked open, start or grab
    CAP_PROP_END_OF_STREAM = 115 // read only: 1 once every frame was delivered
};

} // namespace kyvio

#endif // KYVIDEOIO_GLOBAL_H
