// The bounded text of a GPS fix.
#include "kygpsfixtext.h"

void KyGPSFixText::trimOldest(QString& text, int newest)
{
    // Up to the first separator after which at most half the bound is left,
    // but never into the newest line (which may end in a line feed itself).
    int end = text.indexOf(QLatin1Char('\n'), text.size() - MaxChars / 2 - 1);
    if (end < 0 || end >= newest)
        end = newest - 1;
    text.remove(0, end + 1);
}
