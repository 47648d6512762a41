// libFuzzer entry of the ASC log reader: reads the input as a whole ".asc"
// file, as the CSV/ASC import does, and formats every frame it hands out
// the way the trace shows it.

#include "kycanascreader.h"
#include "kyfuzzsupport.h"
#include "kysaedata.h"

#include <QtCore/QBuffer>

#include <atomic>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();

    QByteArray bytes = KyFuzz::bytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::atomic<bool> running(true);
    KyCANAscReader reader([](const QString&) {});
    reader.read(
        buffer, qint64(size), running,
        [](int channel, bool, KyData* frame) {
            if (channel < 0 || channel > 15)
                __builtin_trap();
            auto* record = static_cast<KySAEData*>(frame);
            record->getIDFormat();
            record->getFlagsFormat();
            record->getDLCFormat();
            int extra = 0;
            const int lines = record->getNumberOfLinesToRender(extra);
            for (int i = 0; i < lines; ++i)
                record->getDataFormat(i);
        },
        [](int) {});
    reader.logDate();
    reader.lastRelativeTime();
    return 0;
}
