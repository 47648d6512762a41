#ifndef VXLETHERNETFAKE_H
#define VXLETHERNETFAKE_H

// The simulated XL library's control calls the Ethernet source tests use,
// taken from the library the plug-in loads (PELKORA_VXLAPI), and the
// helpers they share. Main thread only.

#include "kyethernetframedata.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <type_traits>

#include <dlfcn.h>

struct VxlEthernetFake
{
    void (*reset)() = nullptr;
    void (*scriptStatus)(const char*, int, int) = nullptr;
    int (*callCount)(const char*) = nullptr;
    long long (*lastValue)(const char*) = nullptr;
    const char* (*lastAppName)() = nullptr;
    void (*setTimeNs)(uint64_t) = nullptr;
    int (*openPorts)() = nullptr;
    int (*addEthChannel)(const char*, unsigned) = nullptr;
    int (*addChannel)(const char*, unsigned, unsigned, unsigned) = nullptr;
    void (*setEthLink)(int, int, int, int, int, int) = nullptr;
    long long (*ethInject)(int, unsigned, const uint8_t*, unsigned, unsigned, long long) = nullptr;
    int (*ethPending)() = nullptr;
    const char* (*ethCalls)(const char*) = nullptr;

    bool load()
    {
        void* handle = dlopen(qgetenv("PELKORA_VXLAPI").constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        bool ok = true;
        const auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            ok = ok && fn;
        };
        get(reset, "fake_xl_reset");
        get(scriptStatus, "fake_xl_script_status");
        get(callCount, "fake_xl_call_count");
        get(lastValue, "fake_xl_last_value");
        get(lastAppName, "fake_xl_last_app_name");
        get(setTimeNs, "fake_xl_set_time_ns");
        get(openPorts, "fake_xl_open_ports");
        get(addEthChannel, "fake_xl_add_eth_channel");
        get(addChannel, "fake_xl_add_channel");
        get(setEthLink, "fake_xl_set_eth_link");
        get(ethInject, "fake_xl_eth_inject");
        get(ethPending, "fake_xl_eth_pending");
        get(ethCalls, "fake_xl_eth_calls");
        return ok;
    }

    // A received frame (destination MAC onwards) seen on the channel.
    long long inject(int position, const QByteArray& frame, long long count = 1)
    {
        return ethInject(position, 0x0500, reinterpret_cast<const uint8_t*>(frame.constData()), unsigned(frame.size()),
                         unsigned(frame.size() - 12), count);
    }
};

// An Ethernet frame of length bytes: broadcast destination, source MAC
// 02:00:00:00:00:<tag>, EtherType 0x88b5 (local experimental), then bytes
// counting up from tag.
inline QByteArray vxlTestFrame(int length, int tag)
{
    QByteArray f = QByteArray::fromHex("ffffffffffff020000000000");
    f[11] = char(tag);
    f.append(char(0x88)).append(char(0xb5));
    while (f.size() < length)
        f.append(char((tag + f.size()) & 0xff));
    return f;
}

// Frames taken from a listener queue within the time.
inline QList<KyReference<KyEthernetFrameData>> vxlTake(const KyReference<KyQueue>& queue, int count,
                                                      int timeoutInMs = 3000)
{
    QList<KyReference<KyEthernetFrameData>> frames;
    QElapsedTimer t;
    t.start();
    while (frames.size() < count && t.elapsed() < timeoutInMs) {
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(50));
        if (item)
            frames << KyReference<KyEthernetFrameData>(
                static_cast<KyEthernetFrameData*>(static_cast<KyData*>(item.data())));
    }
    return frames;
}

#endif // VXLETHERNETFAKE_H
