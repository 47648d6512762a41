#ifndef KYHEXDUMP_H
#define KYHEXDUMP_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

// The hex dump of a payload as the traces show it: 16 bytes a line, each line
// the bytes in lower-case hex separated by spaces, padded to 47 columns, a
// space and the bytes as Latin-1 text ('.' for what does not print). At most
// ten full lines; a longer payload ends with a line "..." instead of the rest.
// An empty payload gives no line.
KYLIB_EXPORT QStringList kyHexDumpLines(const QByteArray& payload);

#endif // KYHEXDUMP_H
