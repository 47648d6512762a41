// libFuzzer entry of the ".mqtt" signal database reader: the input is a
// database file, opened by path as the database component opens it (its
// encoding told by a byte-order mark). Then one MQTT record per message the
// file produced goes through the database's id translator and that
// message's signals, as the trace and graphs decode received messages: a
// payload of 4,096 all-ones bytes (the size every topic's message
// announces) and an empty one.

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbcsignalvalue.h"
#include "kyfuzzquiet.h"
#include "kyreference.h"
#include "kymqttdata.h"
#include "kymqttdbccomponent.h"
#include "kymqttdbcparser.h"

namespace {

void decode(KyCANDBC* dbc, const KyReference<KyDBCMessage>& message, const QByteArray& payload)
{
    KyMQTTData::Message received;
    received.topic = message->getName().toUtf8();
    received.payload = payload;
    KyReference<KyMQTTData> record(new KyMQTTData(message->getMessageId(), received, 0));
    KyReference<KyDBCMessage> found = dbc->getMessage(record.data());
    if (!found)
        return;
    KyDBCSignalValueList values = found->createValueList();
    found->parse(values, record.data());
    found->formatValueList(values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::quietOnce();
    const QString path = KyFuzz::scratchFile(".mqtt", data, size);
    KyReference<KyMQTTDBCComponent> component(new KyMQTTDBCComponent(nullptr));
    KyReference<KyMQTTDBCParser> parser(new KyMQTTDBCParser(component.data()));
    parser->load(path, QString());

    KyCANDBC* dbc = component->getCANDBC();
    static const QByteArray ones(4096, char(0xFF));
    for (const KyReference<KyDBCMessage>& message : dbc->getMessageList()) {
        decode(dbc, message, ones);
        decode(dbc, message, QByteArray());
    }
    return 0;
}
