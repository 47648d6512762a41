// libFuzzer entry of the VPcap-to-H.264 converter, run as the phone-session
// import runs it: the input is the capture file, converted into a file of
// NAL units. Every unit written comes from the bytes of one packet (a
// start code and at most one header byte more per unit, a unit at least
// two bytes of its packet; parameter sets decode to less than their text),
// so the output stays within twice the capture's size; the progress never
// goes back, starts at 0 and ends at 100.

#include "kyfuzzquiet.h"
#include "vpcap2v.h"

#include <QtCore/QFileInfo>

namespace {

struct Progress
{
    float last = -1.0f;
    int calls = 0;
};

void onProgress(float percent, void* user)
{
    auto* progress = static_cast<Progress*>(user);
    if (progress->calls == 0 && percent != 0.0f)
        __builtin_trap();
    if (percent < progress->last)
        __builtin_trap();
    progress->last = percent;
    ++progress->calls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::quietOnce();
    const QString input = KyFuzz::scratchFile(".vpcap", data, size);
    const QString output = KyFuzz::scratchFile(".h264", nullptr, 0);
    Progress progress;
    const int result = vpcap2v_convert(QFile::encodeName(input).constData(), QFile::encodeName(output).constData(),
                                       onProgress, &progress);
    if (result < -1 || result > 1)
        __builtin_trap();
    if (progress.last != 100.0f)
        __builtin_trap();
    if (QFileInfo(output).size() > qint64(size) * 2)
        __builtin_trap();
    return 0;
}
