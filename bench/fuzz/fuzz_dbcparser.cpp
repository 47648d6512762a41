// libFuzzer entry of the DBC reader: parses the input as a DBC file, then
// decodes one all-ones frame of every message it produced, so that signal
// layouts read from hostile input reach the bit extraction too.

#include "kycandbc.h"
#include "kycanframedata.h"
#include "kydbcmessage.h"
#include "kyvectordbccomponent.h"
#include "kyvectordbcparser.h"

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    Q_UNUSED(initialised);

    KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(nullptr));
    KyReference<KyVectorDBCParser> parser(new KyVectorDBCParser(component.data()));
    parser->parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));

    KyCANDBC* dbc = component->getCANDBC();
    static const uchar ones[8] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    for (const KyReference<KyDBCMessage>& message : dbc->getMessageList()) {
        const quint32 id = message->getMessageId();
        const bool extended = (id & 0x80000000u) != 0;
        KyReference<KyCANFrameData> frame(
            new KyCANFrameData(id & 0x1FFFFFFFu, ones, 8, extended ? 0x4 : 0, 0, 0));
        if (KyReference<KyDBCMessage> found = dbc->getMessage(frame.data())) {
            KyDBCSignalValueList values = found->createValueList();
            found->parse(values, frame.data());
            found->formatValueList(values);
        }
    }
    return 0;
}
