// The text a GPS fix carries: the lines received since the previous fix
// (NMEA sentences or gpsd reports), joined by "\n". Any thread; no state.
#ifndef KYGPSFIXTEXT_H
#define KYGPSFIXTEXT_H

#include "kygps_global.h"

#include <QtCore/QString>
#include <QtCore/QStringRef>

namespace KyGPSFixText {

// A receiver's cycle of sentences, or gpsd's reports of one second, fit
// well within this; a peer that sends lines but no fix does not grow the
// text (nor the log) beyond it.
constexpr int MaxChars = 8192;

// Appends line after a "\n" (none before the first line). A line longer
// than MaxChars keeps its first MaxChars characters. Once the text passes
// MaxChars its oldest lines go until at most half of that is left, the
// newest line always kept whole.
KYGPS_EXPORT void append(QString& text, const QStringRef& line);

} // namespace KyGPSFixText

#endif // KYGPSFIXTEXT_H
