#ifndef KYTIMER_H
#define KYTIMER_H

#include "kytimerbase.h"

// Live clock of a project: monotonic time since the start offset. Capture
// stamps records against it.
class KYLIB_EXPORT KyTimer : public KyTimerBase
{
public:
    KyTimer();

    qint64 elapsedInUs() const override;

protected:
    ~KyTimer() override;
};

#endif // KYTIMER_H
