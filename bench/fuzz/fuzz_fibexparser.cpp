// libFuzzer entry of the FIBEX reader: loads the input as a FIBEX file into
// a component without project, then decodes one frame through every message
// it built.

#include "kyfibexdbccomponent.h"
#include "kyfuzzdecode.h"
#include "kyfuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    const QString path = KyFuzz::scratchFile(".xml", data, size);
    KyReference<KyFibexDBCComponent> component(new KyFibexDBCComponent(nullptr));
    component->loadDBC(path, QString());
    KyFuzz::decodeAllMessages(component->getCANDBC());
    return 0;
}
