#ifndef KYCANFILTERENTRY_H
#define KYCANFILTERENTRY_H

#include <QtCore/QString>

// One entry of a live-playback accept or block list. The identifier carries
// bit 31 for an extended (29-bit) identifier; the mask names the identifier
// bits that must agree (0xFFFFFFFF: this identifier exactly).
struct KyCANFilterEntry
{
    QString idStr;
    quint32 id = 0;
    quint32 mask = 0xFFFFFFFFu;
};

#endif // KYCANFILTERENTRY_H
