#ifndef KYFUZZEVENTS_H
#define KYFUZZEVENTS_H

// The event loop of the entries that talk over loopback sockets: spun in
// the fuzzer's thread until a condition holds. Fuzzer thread only.

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

namespace KyFuzz {

// Spins the event loop until done() or ms have passed; false on the
// deadline.
template <typename Done>
bool spinUntil(Done done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace KyFuzz

#endif // KYFUZZEVENTS_H
