// libFuzzer entry of the BLF reader: opens the input as a ".blf" file and
// reads every object until the end or the first fault, touching the payload
// of the CAN objects as the BLF import does.

#include "blfcanfdmessage.h"
#include "blfcanfdmessage64.h"
#include "blfcanmessage.h"
#include "blfcanmessage2.h"
#include "blfexception.h"
#include "blffile.h"
#include "kyfuzzsupport.h"

#include <memory>

namespace BLF = Vector::BLF;

namespace {

volatile unsigned sink;

template <typename Container>
void touch(const Container& bytes)
{
    unsigned sum = 0;
    for (auto b : bytes)
        sum += b;
    sink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = KyFuzz::scratchFile(".blf", data, size);
    BLF::File file;
    try {
        file.open(QFile::encodeName(path).toStdString(), std::ios_base::in);
        if (!file.is_open())
            return 0;
        while (!file.eof()) {
            std::unique_ptr<BLF::ObjectHeaderBase> object(file.read());
            if (!object)
                break;
            switch (object->objectType) {
            case BLF::ObjectType::CAN_MESSAGE:
                touch(static_cast<BLF::CanMessage*>(object.get())->data);
                break;
            case BLF::ObjectType::CAN_MESSAGE2:
                touch(static_cast<BLF::CanMessage2*>(object.get())->data);
                break;
            case BLF::ObjectType::CAN_FD_MESSAGE:
                touch(static_cast<BLF::CanFdMessage*>(object.get())->data);
                break;
            case BLF::ObjectType::CAN_FD_MESSAGE_64:
                touch(static_cast<BLF::CanFdMessage64*>(object.get())->data);
                break;
            default:
                break;
            }
        }
    } catch (const BLF::Exception&) {
        // A damaged file ends the reading; that is the expected outcome.
    }
    return 0;
}
