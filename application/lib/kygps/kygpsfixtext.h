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

// Drops the oldest lines of text, which has passed MaxChars, until at most
// half of that is left; the newest line, from index newest on, stays whole.
KYGPS_EXPORT void trimOldest(QString& text, int newest);

// Appends line after a "\n" (none before the first line). A line longer
// than MaxChars keeps its first MaxChars characters. Once the text passes
// MaxChars its oldest lines go (trimOldest). Inline: the parsers append
// every line they read.
inline void append(QString& text, const QStringRef& line)
{
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    const int newest = text.size();
    text += line.size() > MaxChars ? line.left(MaxChars) : line;
    if (text.size() > MaxChars && newest > 0)
        trimOldest(text, newest);
}

} // namespace KyGPSFixText

#endif // KYGPSFIXTEXT_H
