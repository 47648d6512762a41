#ifndef KYFUZZQUIET_H
#define KYFUZZQUIET_H

// For entries whose readers log a line per fault of their input (a lidar
// block, a VE.Direct block, a MindWave checksum): besides dropping every
// message (KyFuzz::silenceOnce), every logging category is switched off, so
// that the lines are not even formatted. Formatting them took most of an
// input's time. Fuzzer thread only, once per process.

#include "kyfuzzsupport.h"

#include <QtCore/QLoggingCategory>

namespace KyFuzz {

inline void quietOnce()
{
    static const bool done = [] {
        silenceOnce();
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace KyFuzz

#endif // KYFUZZQUIET_H
