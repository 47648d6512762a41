// The table of local capture openers (back end 700): a library that owns
// some local device indices (the frame-grabber, for one) claims them with
// its own opener; every other index opens the V4L2 device of that number.
// Any thread.
#ifndef KYVIO_LOCALCAPTUREOPENERS_H
#define KYVIO_LOCALCAPTUREOPENERS_H

#include "kyvideoio_global.h"

#include <functional>

namespace kyvio {

class CaptureBackend;

class KYVIDEOIO_EXPORT LocalCaptureOpeners
{
public:
    // Returns the opened back end for the index, or null.
    using Opener = std::function<CaptureBackend*(int index)>;

    // Claims `index` for `opener`; false when another opener holds it.
    static bool claim(int index, Opener opener);
    static void unclaim(int index);

    // The claimed opener's back end, else the V4L2 device's; null when it
    // does not open.
    static CaptureBackend* open(int index);
};

} // namespace kyvio

#endif // KYVIO_LOCALCAPTUREOPENERS_H
