// libFuzzer entry of the LDF reader: reads the input as an LDF file into a
// component without project, then decodes one all-ones frame of every
// message it built, so that signal layouts read from hostile input reach
// the bit extraction too.

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbcsignalvalue.h"
#include "kyldfcomponent.h"
#include "kyldfparser.h"
#include "kylinframedata.h"

#include <QtCore/QBuffer>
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

    KyReference<KyLDFComponent> component(new KyLDFComponent(nullptr));
    KyReference<KyLDFParser> parser(new KyLDFParser(component.data()));
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    parser->parse(&buffer);

    static const quint8 ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const KyReference<KyDBCMessage>& message : component->getCANDBC()->getMessageList()) {
        KyReference<KyLINFrameData> frame(
            new KyLINFrameData(quint8(message->getMessageId()), ones, message->getSize(), 0, 0, 0));
        KyDBCSignalValueList values = message->createValueList();
        message->parse(values, frame.data());
    }
    return 0;
}
