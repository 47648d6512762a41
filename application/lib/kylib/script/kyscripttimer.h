#ifndef KYSCRIPTTIMER_H
#define KYSCRIPTTIMER_H

#include "kylib_global.h"
#include "kyreference.h"
#include "kytimerbase.h"

#include <QtCore/QObject>
#include <QtScript/QScriptable>

// Stopwatch object that scripts create with `new Timer()`: a live clock
// started at creation. Owned by the script engine (script ownership).
class KYLIB_EXPORT KyScriptTimer : public QObject, protected QScriptable
{
    Q_OBJECT
public:
    KyScriptTimer();
    ~KyScriptTimer() override;

    // Starts counting from 0 again.
    Q_INVOKABLE void restart();
    // Whole milliseconds since creation or the last restart().
    Q_INVOKABLE int elapsedInMs() const;
    // Microseconds since creation or the last restart().
    Q_INVOKABLE double elapsedInUs() const;

private:
    KyReference<KyTimerBase> m_clock;
};

#endif // KYSCRIPTTIMER_H
