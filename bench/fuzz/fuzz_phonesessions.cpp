// libFuzzer entry of the XML the phone and FTP sync and the phone import
// read from a peer. The first input byte picks the reader, the rest is what
// the peer sent:
//   0  the phone's session list (bytes, decoded by their declaration),
//   1  an FTP server's session metadata (text from UTF-8), as a sync record,
//   2  a session's metadata as the import reads it (text from UTF-8).
// Every record read is turned into its text. A reader that accepts a
// document nested past the depth limit, or one declaring entities, traps;
// so does the list's reader accepting a list in an encoding Qt has no codec
// for. The list is measured as decoded by its declaration, whatever it names.

#include "kyandroidsessiondata.h"
#include "kyandroidtransfer.h"
#include "kyfuzzsupport.h"
#include "kyfuzzxml.h"
#include "kysyncsessionrecord.h"
#include "kyxmldocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    if (size < 1)
        return 0;
    const QByteArray bytes = KyFuzz::bytes(data + 1, size - 1);
    const QString dirName = QStringLiteral("CAN_20200131_235959");
    switch (data[0] % 3) {
    case 0: {
        QString error;
        const QList<KyReference<KySyncSessionRecord>> list =
            KyAndroidTransfer::parseSessionList(bytes, QStringLiteral("127.0.0.1"), &error);
        for (const KyReference<KySyncSessionRecord>& record : list)
            record->getObjectText();
        // Every list it accepted, in whatever encoding it names.
        if (error.isEmpty())
            KyFuzz::checkAcceptedBytes(bytes, kyMaxXmlDepth);
        break;
    }
    case 1: {
        const QString text = QString::fromUtf8(bytes);
        KyReference<KySyncSessionRecord> record(new KySyncSessionRecord(QStringLiteral("ftp://127.0.0.1")));
        if (record->parse(dirName, text))
            KyFuzz::checkAcceptedText(text, kyMaxXmlDepth);
        record->getObjectText();
        break;
    }
    default: {
        const QString text = QString::fromUtf8(bytes);
        KyReference<KyAndroidSessionData> record(new KyAndroidSessionData(QStringLiteral("/sessions")));
        if (record->parse(dirName, text))
            KyFuzz::checkAcceptedText(text, kyMaxXmlDepth);
        record->getObjectText();
        break;
    }
    }
    return 0;
}
