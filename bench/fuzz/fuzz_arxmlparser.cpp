// libFuzzer entry of the AUTOSAR XML reader: loads the input as an ".arxml"
// file into a component without project, then decodes one frame through
// every message of every cluster's database.

#include "kyarxmlcomponent.h"
#include "kyfuzzdecode.h"
#include "kyfuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    const QString path = KyFuzz::scratchFile(".arxml", data, size);
    KyReference<KyARXMLComponent> component(new KyARXMLComponent(nullptr));
    component->loadARXML(path);
    for (const KyReference<KyARXMLNetworkComponent>& network : component->getNetworkComponents())
        KyFuzz::decodeAllMessages(network->getCANDBC());
    return 0;
}
