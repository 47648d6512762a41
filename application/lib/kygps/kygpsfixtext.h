// The text a GPS fix carries: the lines received since the previous fix
// (NMEA sentences or gpsd reports), joined by "\n", as the bytes that came
// (a receiver's binary frames between its sentences included). Any thread;
// no state.
#ifndef KYGPSFIXTEXT_H
#define KYGPSFIXTEXT_H

#include "kygps_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace KyGPSFixText {

// A receiver's cycle of sentences, or gpsd's reports of one second, fit
// well within this; a peer that sends lines but no fix does not grow the
// text (nor the log) beyond it.
constexpr int MaxBytes = 8192;

// Drops the oldest lines of text, which has passed MaxBytes, until at most
// half of that is left; the newest line, from index newest on, stays whole.
KYGPS_EXPORT void trimOldest(QByteArray& text, int newest);

// Appends the line of size bytes after a "\n" (none before the first
// line). A line longer than MaxBytes keeps its first MaxBytes bytes. Once
// the text passes MaxBytes its oldest lines go (trimOldest). Inline: the
// parsers append every line they read.
inline void append(QByteArray& text, const char* line, int size)
{
    if (!text.isEmpty())
        text += '\n';
    const int newest = text.size();
    text.append(line, size > MaxBytes ? MaxBytes : size);
    if (text.size() > MaxBytes && newest > 0)
        trimOldest(text, newest);
}

// The bytes as text to show: UTF-8 decoded, each byte that is not part of
// a UTF-8 character written "\xHH" (two lower-case hex digits).
KYGPS_EXPORT QString shown(const QByteArray& bytes);

} // namespace KyGPSFixText

#endif // KYGPSFIXTEXT_H
