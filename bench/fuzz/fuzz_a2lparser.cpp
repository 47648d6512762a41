// libFuzzer entry of the A2L reader and the HEX/S-record image reader, fed
// as the XCP source feeds them: the description from a file, then an image
// file into its memory segments. The input is the description, optionally
// followed by a line "%%IMAGE%%" and the image. Oracle: what the reader
// accepted keeps its bounds (each segment and the module's images summed,
// the 4 KiB pages, the values a characteristic declares within the 32-bit
// address space); then a few values of every characteristic are read and
// written, and its table size taken as the views take it.

#include "kyfuzzsupport.h"

#include "a2laxisdescription.h"
#include "a2lcharacteristic.h"
#include "a2lmeasurement.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "kyxcptablecells.h"

#include <QtCore/QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    KyFuzz::silenceOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = KyFuzz::bytes(data, size);
    static const QByteArray separator("\n%%IMAGE%%\n");
    const int split = input.indexOf(separator);
    const QByteArray description = split < 0 ? input : input.left(split);
    A2lParser parser;
    const QString a2lPath =
        KyFuzz::scratchFile(".a2l", reinterpret_cast<const uint8_t*>(description.constData()), size_t(description.size()));
    if (parser.read(a2lPath) != 0)
        return 0;
    if (split >= 0) {
        const QByteArray image = input.mid(split + separator.size());
        parser.setHEXFile(KyFuzz::scratchFile(".hex", reinterpret_cast<const uint8_t*>(image.constData()),
                                              size_t(image.size())));
        parser.readHEXFile();
    }
    const QSharedPointer<A2lModule> module = parser.getDefaultModule();
    if (!module)
        __builtin_trap(); // a read that succeeded holds a MODULE
    quint64 declared = 0;
    int pages = 0;
    for (const QSharedPointer<A2lMemSegment>& segment : module->getMemorySegments()) {
        if (segment->getSize() > A2lMemSegment::MaxSize)
            __builtin_trap();
        if (segment->name().startsWith(QLatin1String("Memory_")) && segment->getSize() == 4096)
            ++pages;
        else
            declared += segment->getSize();
    }
    if (declared > A2lMemSegment::MaxModuleSize || pages > A2lModule::MaxPages)
        __builtin_trap();
    for (const A2lCharacteristic& c : module->characteristics()) {
        if (c.declaredElementCount() > (quint64(1) << 32) - c.address())
            __builtin_trap();
        KyXCPTableCells::refusal(c);
        A2lCharacteristic::WriteDataInfo info;
        for (unsigned i = 0; i < 4; ++i) {
            c.readDataAsStr(int(i));
            c.readDataAsStr(i, i);
            c.readDataAsStr(i, i, i);
        }
        QString text = QStringLiteral("1");
        c.writeDataStr(text, 0, info);
        c.writeDataStr(text, 1, 1, info);
        c.writeDataStr(text, 1, 1, 1, info);
        for (int a = 0; a < c.axisCount() && a < 3; ++a) {
            const A2lAxisDescription& axis = a == 0 ? c.XAxis() : a == 1 ? c.YAxis() : c.ZAxis();
            for (int i = 0; i < 4; ++i)
                axis.dataAsStr(i);
        }
    }
    for (const A2lMeasurement& m : module->measurements())
        m.raw2phy(1.0);
    return 0;
}
