// The video I/O layer's free functions.
#ifndef KYVIDEOIO_H
#define KYVIDEOIO_H

#include "kyvideoio_global.h"
#include "videocapture.h"
#include "videorawdata.h"
#include "videowriter.h"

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

#endif // KYVIDEOIO_H
