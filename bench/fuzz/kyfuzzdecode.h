#ifndef KYFUZZDECODE_H
#define KYFUZZDECODE_H

// Decoding step of the database fuzz entries: one all-ones CAN FD frame (64
// bytes) through every message of a database read from hostile input, so
// that the signal layouts it produced reach the bit extraction and the
// value texts. Fuzzer thread only.

#include "kycandbc.h"
#include "kycanfdframedata.h"
#include "kydbcmessage.h"
#include "kydbcsignalvalue.h"

namespace KyFuzz {

inline void decodeAllMessages(KyCANDBC* dbc)
{
    if (!dbc)
        return;
    static const uchar ones[64] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    for (const KyReference<KyDBCMessage>& message : dbc->getMessageList()) {
        KyReference<KyCANFDFrameData> frame(
            new KyCANFDFrameData(message->getMessageId() & 0x1FFFFFFFu, ones, 64, 0, 0, 0));
        KyDBCSignalValueList values = message->createValueList();
        message->parse(values, frame.data());
        message->formatValueList(values);
    }
}

} // namespace KyFuzz

#endif // KYFUZZDECODE_H
