// The video I/O layer's free functions.
#ifndef KYVIDEOIO_H
#define KYVIDEOIO_H

#include "kyvideoio_global.h"
#include "videocapture.h"
#include "videorawdata.h"
#include "videowriter.h"

#include <QtCore/QString>
#include <QtCore/qglobal.h>

// Loads the video bridge and runs its one-time initialisation; without the
// bridge it does nothing (one warning). Any thread.
KYVIDEOIO_EXPORT void cvInitCapture();

// Stream copy of `input` into `output` (container by file name). startInUs:
// null for no start cut, else the start in µs; on return the part of the
// output before that start. endInUs: -1 for no end cut. progress is called
// with the number of packets written before every 8th packet. 0 on
// success, negative on failure (also without the bridge). Caller's thread.
KYVIDEOIO_EXPORT int cvRemuxVideoFile(const char* input, const char* output, qint64* startInUs, qint64 endInUs,
                                      void* userData, void (*progress)(int packets, void* userData));

namespace kyvio {

// Why a remux failed, from its negative result (an FFmpeg error code).
KYVIDEOIO_EXPORT QString remuxErrorText(int result);

// Failed grabs in a row after which a stream that never says it ended
// counts as ended.
constexpr int MaxFailedGrabsInARow = 64;

// Grabs the next frame, going on past frames that cannot be delivered: a
// damaged packet fails one grab while the frames after it still come.
// True with a frame; false once the stream has ended (or after
// MaxFailedGrabsInARow failures in a row). `skipped`, when given, counts
// the failed grabs that a frame followed. The capture's thread.
KYVIDEOIO_EXPORT bool grabSkippingDamage(VideoCapture& capture, qint64* skipped = nullptr);

// The warning for `skipped` damaged frames of the video file `fileName`.
KYVIDEOIO_EXPORT QString damagedFramesText(qint64 skipped, const QString& fileName);

} // namespace kyvio

#endif // KYVIDEOIO_H
