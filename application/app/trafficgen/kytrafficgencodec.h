#ifndef KYTRAFFICGENCODEC_H
#define KYTRAFFICGENCODEC_H

// Byte-level helpers of the traffic generator, free of widgets so they test
// headless: signal values to raw bits, bits into payloads, and the parser of
// the raw-frame ID and DATA fields. Any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace KyTrafficGenCodec {

// (value - offset) / factor truncated toward zero to a signed 64-bit integer
// (saturating outside its range, 0 for NaN), masked to the low length bits
// (all 64 when length is 0 or 64). Negative values come out in two's
// complement, values too large for length bits wrap.
quint64 rawFromValue(double value, double offset, double factor, int length);

// Low length bits of v (all of v for 0 or >= 64).
quint64 maskBits(quint64 v, int length);

// One signal's layout in a payload. Little-endian: the least significant bit
// at bit startBit (byte startBit / 8, bit startBit % 8). Big-endian: the
// database's numbering, startBit names the most significant bit, the bits
// following downward through the byte and on into the next byte.
struct Placement
{
    int startBit = 0;
    int length = 0;
    bool littleEndian = true;
};

// Lowest and highest byte index the signal touches (may lie outside the
// payload, or below 0 for a big-endian signal running off the front).
void byteSpan(const Placement& p, int& first, int& last);

// Writes the length low bits of raw into bytes at the signal's place; the
// bits the signal covers are replaced, bits outside bytes are dropped.
void place(QByteArray& bytes, const Placement& p, quint64 raw);

// Reads the signal's raw bits from bytes (bits outside read as 0).
quint64 extract(const QByteArray& bytes, const Placement& p);

// Identifier of a database message on the wire: bit 31 of id (extended)
// kept, the rest masked and shifted by the database's id mask and shift.
quint32 wireId(quint32 messageId, quint32 mask, quint32 shift);

// Payload lengths CAN FD allows: 0-8, 12, 16, 20, 24, 32, 48, 64.
bool isCANFDLength(int length);

// The raw-frame fields as typed.
struct RawFrame
{
    quint32 id = 0;
    bool extended = false;
    bool fd = false;
    bool bitRateSwitch = false;
    QByteArray data;
};

// Parses the ID text (trimmed by the caller). Suffixes, letters in any case:
// "xb"/"bx" extended CAN FD with bit rate switch, "xf"/"fx" extended CAN FD,
// "x" extended, "f" CAN FD, "b" CAN FD with bit rate switch. "0x" (lower-case
// x) starts a hexadecimal number whose digits all belong to it; only the
// letters after the last digit are the suffix. Otherwise the suffix is taken
// off the end first and the rest is hexadecimal when it ends with "h" or
// "H", decimal else. False when the text does not parse.
bool parseId(const QString& text, RawFrame& frame);

// Parses the DATA text: pieces split at blanks, each "0x" hexadecimal, "h"
// or "H"-suffixed hexadecimal or decimal, a signed integer whose low 8 bits
// are the byte. False with the offending piece in badPiece.
bool parseData(const QString& text, QByteArray& data, QString& badPiece);

} // namespace KyTrafficGenCodec

#endif // KYTRAFFICGENCODEC_H
