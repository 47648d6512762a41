#ifndef KYSOCKETDATAFORMAT_H
#define KYSOCKETDATAFORMAT_H

// Pieces shared by the socket data records (KyUDPData, KyTCPData): the data
// record of their logs and the hex dump of a payload. Whichever thread saves,
// reads or renders a record runs these.

#include "kyethernet_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtNetwork/QHostAddress>

class QDataStream;

namespace KySocketDataFormat {

// The largest payload a data record may announce on a stream whose device
// cannot tell how much is left (a sequential device), in bytes. On a file the
// announced size must fit into what is left of it.
constexpr qint32 MaxSequentialPayload = 16 * 1024 * 1024;
// Payloads up to this size, in bytes, are read without asking the file for
// its size: allocating them is harmless, a short file still fails the read,
// and the size query (a system call) would cost more than the read itself.
constexpr qint32 UncheckedPayload = 64 * 1024;

// Appends line to lines and raises longest to its length when needed.
KYETHERNET_EXPORT void appendLine(QStringList& lines, int& longest, const QString& line);

// Data record: payload size (qint32), first and second address in
// QDataStream's QHostAddress form, then the payload bytes.
KYETHERNET_EXPORT void writeDataRecord(QDataStream& data, const QHostAddress& first, const QHostAddress& second,
                                       const QByteArray& payload);

// Reads the data record at dataPosition whose index record announced
// indexSize bytes. prefix ("UDP-source: " or "TCP-source: ") starts the
// warnings. False, with a warning and nothing allocated for the payload, when
// the device cannot be positioned, the sizes differ, the size is negative or
// larger than what the stream can hold, or the record is cut short.
KYETHERNET_EXPORT bool readDataRecord(QDataStream& data, qint64 dataPosition, qint32 indexSize,
                                      const char* prefix, QHostAddress& first, QHostAddress& second,
                                      QByteArray& payload);

// 16 bytes a line: "%02x" bytes separated by blanks, padded to 47 characters,
// a blank and the printable Latin-1 characters ("." for others). After 10
// full lines, an 11th full group gives "..." and ends the dump.
KYETHERNET_EXPORT void appendHexDump(QStringList& lines, int& longest, const QByteArray& payload);

// The bytes a script hands to a socket source's QML proxy: element i becomes
// byte i, the low 8 bits of its QVariant::toInt (0 when it is not a number).
KYETHERNET_EXPORT QByteArray bytesFromScriptList(const QVariantList& list);

} // namespace KySocketDataFormat

#endif // KYSOCKETDATAFORMAT_H
