#ifndef KYVIDEOLOGHOST_H
#define KYVIDEOLOGHOST_H

// What a video log needs from the video source that owns it: the source's
// log for user-visible messages, the source's sync delay and the log data
// file's sync start delay (the start phase).

#include "kyvidcapture_global.h"

#include <QtCore/QString>

class KYVIDCAPTURE_EXPORT KyVideoLogHost
{
public:
    virtual ~KyVideoLogHost() = default;
    // One line for the source's log (shown to the user).
    virtual void logVideoMessage(const QString& text) = 0;
    // The source's sync delay, ms.
    virtual int getVideoSyncDelayInMs() const = 0;
    // The log data file's sync start delay ("Sync offset(us)"), µs.
    virtual qint64 getVideoStartPhaseInUs() const = 0;
};

#endif // KYVIDEOLOGHOST_H
