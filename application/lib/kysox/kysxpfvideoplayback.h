// Replays BGR images through one port of a playback-capable SX proFRAME
// card: two frame buffer slots of the card take turns; each image is
// converted into the replay sensor format of the settings and queued with
// optional start and end times on the card's clock. Copies share one state
// record. start, playbackFrame, processEvents and release run on the
// owner's playback thread; only the `running` flag of processEvents may be
// cleared from elsewhere. Device and settings are held by counted
// reference (objects made with new); the settings are read at every frame.
#ifndef KYSXPFVIDEOPLAYBACK_H
#define KYSXPFVIDEOPLAYBACK_H

#include "kysolectrixdevice.h"
#include "kysolectrixsettings.h"

#include <core/kyrefcountingobjbase.h>
#include <core/kytimerbase.h>

#include <QtCore/QString>

#include <opencv2/core.hpp>

#include <memory>

class KYSOX_EXPORT KySXPFVideoPlayback : public KyRefCountingObjBase
{
public:
    KySXPFVideoPlayback(KySolectrixDevice* device, KySolectrixSettings* settings);
    KySXPFVideoPlayback(const KySXPFVideoPlayback& other);
    KySXPFVideoPlayback& operator=(const KySXPFVideoPlayback& other);
    ~KySXPFVideoPlayback() override;

    bool open();
    bool isOpened() const;
    // Starts the port's playback stream against `timer` (not null) and
    // reserves the two slots.
    bool start(KyTimerBase* timer);
    // Queues one image; the times (µs on the timer's scale) are used only
    // with synchronous playback. False with getLastErrorText() when no slot
    // is free or the image could not be queued.
    bool playbackFrame(const cv::Mat& image, qint64 startInUs, qint64 endInUs);
    // Frees the slots the card reports done, for at most timeoutInUs.
    void processEvents(qint64 timeoutInUs, volatile bool& running);
    // Drops both slots; stops and closes the device when it is open.
    void release();
    QString getLastErrorText() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

#endif // KYSXPFVIDEOPLAYBACK_H
