#ifndef KYLIVEPLAYBACKINTERFACE_H
#define KYLIVEPLAYBACKINTERFACE_H

// Hook through which a video source's playback thread opens, closes and
// waits. The default does no output of its own and waits on the playback
// clock the thread sets as target. Used only by the playback thread.

#include "kyrefcountingobjbase.h"
#include "kyreference.h"
#include "kytimerbase.h"
#include "kyvidcapture_global.h"

#include <QtCore/QString>

class KYVIDCAPTURE_EXPORT KyLivePlaybackInterface : public KyRefCountingObjBase
{
public:
    KyLivePlaybackInterface() = default;
    virtual bool open() { return true; }
    virtual void close() {}
    virtual bool openOutput() { return true; }
    virtual void closeOutput() {}
    // Waits on the target clock; returns at once without one.
    virtual void usleep(unsigned long clockTimeInUs, volatile bool* running)
    {
        if (m_target)
            m_target->usleep(clockTimeInUs, running);
    }
    void setTarget(KyReference<KyTimerBase> target) { m_target = std::move(target); }
    KyReference<KyTimerBase> getTarget() const { return m_target; }
    QString getErrorText() const { return m_errorText; }

protected:
    ~KyLivePlaybackInterface() override = default;

private:
    KyReference<KyTimerBase> m_target;
    QString m_errorText;
    void* m_reserved = nullptr;
};

#endif // KYLIVEPLAYBACKINTERFACE_H
