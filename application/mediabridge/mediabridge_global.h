// The bridge's process-wide state: the one mutex that serialises the
// one-time initialisation and the opening of captures and writers, the
// initialisation itself and the texts printed for FFmpeg error codes.
#ifndef MEDIABRIDGE_GLOBAL_H
#define MEDIABRIDGE_GLOBAL_H

#include <mutex>

namespace mediabridge {

// Created when the library loads, destroyed when it unloads.
std::mutex& globalMutex();

// Runs FFmpeg's initialisation once per process. The caller holds
// globalMutex().
void initialiseLocked();

// The bridge's text for an FFmpeg error code ("Unspecified error" for codes
// without one).
const char* errorText(int error);

// Number of processors, for decoder and encoder threads.
int processorCount();

} // namespace mediabridge

#endif // MEDIABRIDGE_GLOBAL_H
