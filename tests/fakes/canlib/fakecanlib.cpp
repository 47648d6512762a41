// Simulated CANlib: the entry points the Kvaser driver calls, with C linkage
// and the published argument lists, over an in-process bus (see fakecanlib.h).
// One mutex guards everything; readers wait on one condition variable.

#include "fakecanlib.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int StatusNoMsg = -2;
constexpr int StatusParam = -1;
constexpr int StatusTimeout = -7;
constexpr int StatusInvHandle = -10;
constexpr int StatusTxBufOverflow = -13;
constexpr int StatusHardware = -15;
constexpr int StatusNotImplemented = -32;

constexpr unsigned FlagErrorFrame = 0x20;
constexpr unsigned FlagTxAck = 0x40;
constexpr unsigned FlagSwOverrun = 0x400;
constexpr unsigned FlagFd = 0x10000;

struct Tq
{
    int tq, phase1, phase2, sjw, prop, prescaler;
};

struct Channel
{
    std::string name;
    int bus;
    int transceiver;
    uint64_t upc;
    uint64_t serial;
    uint32_t capabilities;
    bool clockInfo;
    uint32_t numerator = 80, denominator = 1;
    int32_t power = 6;
    bool txFull = false;
    bool busOff = false;
    Tq nominal{16, 12, 3, 1, 0, 1};
    Tq data{16, 12, 3, 1, 0, 1};
    std::string lastCall;
    std::vector<long> lastValues;
    int lastOpenFlags = -1;
};

struct Msg
{
    long id;
    unsigned dlc;
    unsigned flags;
    uint64_t timeUs;
    unsigned char data[64];
};

struct Handle
{
    int channel;
    int flags;
    bool busOn = false;
    bool txAck = false;
    bool localEcho = true; // this handle receives what other handles of its channel send
    uint32_t timerScale = 1000; // µs per tick; CANlib's default is 1 ms
    bool overrun = false;
    std::deque<Msg> rx;
};

struct State
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Channel> channels;
    std::map<int, Handle> handles;
    int nextHandle = 0;
    std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
    uint64_t clockBase = 0;
    std::map<std::string, int> counts;
    std::map<std::pair<std::string, int>, int> statuses;
    bool tqSupported = true;
    size_t rxCapacity = 100000;
    bool initialised = false;
};
// Never destroyed: drivers still close their channels while the process
// ends, after this library's static objects would be gone.
State& s = *new State;

void defaults()
{
    s.channels.clear();
    s.handles.clear();
    s.counts.clear();
    s.statuses.clear();
    s.tqSupported = true;
    s.rxCapacity = 100000;
    s.clockStart = std::chrono::steady_clock::now();
    s.clockBase = 0;
    for (int i = 0; i < 2; ++i)
        s.channels.push_back(Channel{"Kvaser Leaf Pro HS v2 Channel " + std::to_string(i), 0, 1, 0x7330130009911ull,
                                     10123, 0x1 | 0x10 | 0x80000 | 0x100000, true});
}

struct Init
{
    Init() { defaults(); }
} s_init;

uint64_t nowUs()
{
    return s.clockBase
        + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now()
                                                                          - s.clockStart)
                       .count());
}

// Counts the call and gives its scripted status (0 for none). Mutex held.
int enter(const char* call, int item = -1)
{
    ++s.counts[call];
    auto it = s.statuses.find({call, item});
    if (it == s.statuses.end() && item != -1)
        it = s.statuses.find({call, -1});
    return it == s.statuses.end() ? 0 : it->second;
}

Handle* handle(int h)
{
    auto it = s.handles.find(h);
    return it == s.handles.end() ? nullptr : &it->second;
}

// Bus 0 shared with the simulated Kelo interfaces: PELKORA_FAKE_SHARED_BUS
// names their library, already loaded in this process by the Kelo driver;
// classic frames written on bus 0 reach its on-bus channels too.
void sharedBus(const Msg& msg)
{
    using BusFrame = void (*)(uint32_t, uint32_t, int, const uint8_t*);
    static BusFrame busFrame = []() -> BusFrame {
        const char* path = std::getenv("PELKORA_FAKE_SHARED_BUS");
        void* library = path ? dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
        return library ? reinterpret_cast<BusFrame>(dlsym(library, "fake_kelo_bus_frame")) : nullptr;
    }();
    if (busFrame && !(msg.flags & 0x80000u))
        busFrame(uint32_t(msg.id), msg.flags, int(msg.dlc), msg.data);
}

void deliver(Handle& to, const Msg& msg)
{
    if (to.rx.size() >= s.rxCapacity) {
        to.overrun = true;
        return;
    }
    to.rx.push_back(msg);
}

void record(int channel, const char* call, std::vector<long> values)
{
    s.channels[channel].lastCall = call;
    s.channels[channel].lastValues = std::move(values);
}

int putOnBus(int h, long id, const void* data, unsigned dlc, unsigned flags)
{
    Handle* from = handle(h);
    if (!from)
        return StatusInvHandle;
    const Channel& ch = s.channels[from->channel];
    if (!from->busOn || ch.busOff)
        return StatusHardware;
    if (ch.txFull)
        return StatusTxBufOverflow;
    if (dlc > 64)
        return StatusParam;
    Msg msg{};
    msg.timeUs = nowUs();
    if (flags & FlagErrorFrame) {
        // canMSG_ERROR_FRAME generates an error frame: the bus carries the
        // error flag alone, which every node reads as an error frame.
        msg.flags = FlagErrorFrame;
    } else {
        msg.id = id;
        msg.dlc = dlc;
        msg.flags = flags & ~(FlagTxAck | 0x80u);
        // A remote request (canMSG_RTR) carries its DLC and no data bytes.
        if (data && !(flags & 0x1u))
            std::memcpy(msg.data, data, std::min(dlc, 64u));
    }
    for (auto& [number, to] : s.handles) {
        if (number == h || !to.busOn || s.channels[to.channel].bus != ch.bus)
            continue;
        // Local transmit echo is a setting of the receiving handle: with it
        // off, a handle gets nothing that another handle of its channel sent.
        if (to.channel == from->channel && !to.localEcho)
            continue;
        deliver(to, msg);
    }
    if (ch.bus == 0)
        sharedBus(msg);
    if (from->txAck) {
        Msg echo = msg;
        echo.flags |= FlagTxAck;
        deliver(*from, echo);
    }
    s.arrived.notify_all();
    return 0;
}

} // namespace

// ---- control calls ----

FAKE_EXPORT void fake_reset(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    defaults();
}

FAKE_EXPORT int fake_add_channel(const char* name, int bus, int transceiver, uint64_t upc, uint64_t serial,
                                 uint32_t capabilities, int clockInfo)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.channels.push_back(Channel{name, bus, transceiver, upc, serial, capabilities, clockInfo != 0});
    return int(s.channels.size()) - 1;
}

FAKE_EXPORT void fake_truncate_channels(int count)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (count >= 0 && size_t(count) < s.channels.size())
        s.channels.resize(size_t(count));
}

FAKE_EXPORT void fake_set_serial(int channel, uint64_t serial)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.channels.at(size_t(channel)).serial = serial;
}

FAKE_EXPORT void fake_set_clock(uint64_t us)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clockStart = std::chrono::steady_clock::now();
    s.clockBase = us;
}

FAKE_EXPORT void fake_set_clock_info(int channel, uint32_t numerator, uint32_t denominator, int32_t power)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    Channel& ch = s.channels.at(size_t(channel));
    ch.numerator = numerator;
    ch.denominator = denominator;
    ch.power = power;
}

FAKE_EXPORT void fake_set_status(const char* call, int item, int status)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (status == 0)
        s.statuses.erase({call, item});
    else
        s.statuses[{call, item}] = status;
}

FAKE_EXPORT int fake_call_count(const char* call)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.counts.find(call);
    return it == s.counts.end() ? 0 : it->second;
}

FAKE_EXPORT void fake_set_tq_supported(int supported)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.tqSupported = supported != 0;
}

FAKE_EXPORT void fake_set_tx_full(int channel, int full)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.channels.at(size_t(channel)).txFull = full != 0;
}

FAKE_EXPORT void fake_set_bus_off(int channel, int off)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.channels.at(size_t(channel)).busOff = off != 0;
}

FAKE_EXPORT void fake_set_rx_capacity(int capacity)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.rxCapacity = size_t(capacity);
}

FAKE_EXPORT void fake_put_error_frame(int bus, unsigned int flags)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    Msg msg{};
    msg.flags = FlagErrorFrame | flags;
    msg.timeUs = nowUs();
    for (auto& entry : s.handles) {
        if (entry.second.busOn && s.channels[entry.second.channel].bus == bus)
            deliver(entry.second, msg);
    }
    s.arrived.notify_all();
}

FAKE_EXPORT int fake_last_bus_params(int channel, char* name, int nameSize, long* values)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    const Channel& ch = s.channels.at(size_t(channel));
    std::snprintf(name, size_t(nameSize), "%s", ch.lastCall.c_str());
    for (size_t i = 0; i < ch.lastValues.size(); ++i)
        values[i] = ch.lastValues[i];
    return int(ch.lastValues.size());
}

FAKE_EXPORT void fake_get_tq(int channel, int* nominal, int* data)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    const Channel& ch = s.channels.at(size_t(channel));
    std::memcpy(nominal, &ch.nominal, sizeof(Tq));
    std::memcpy(data, &ch.data, sizeof(Tq));
}

FAKE_EXPORT int fake_open_flags(int channel)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.channels.at(size_t(channel)).lastOpenFlags;
}

FAKE_EXPORT int fake_open_handles(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    return int(s.handles.size());
}

// ---- CANlib entry points ----

FAKE_EXPORT void canInitializeLibrary(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    enter("canInitializeLibrary");
    s.initialised = true;
}

FAKE_EXPORT int canUnloadLibrary(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canUnloadLibrary"))
        return st;
    s.handles.clear();
    s.initialised = false;
    return 0;
}

FAKE_EXPORT int canGetNumberOfChannels(int* count)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canGetNumberOfChannels"))
        return st;
    *count = int(s.channels.size());
    return 0;
}

FAKE_EXPORT int canGetChannelData(int channel, int item, void* buffer, size_t size)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canGetChannelData", item))
        return st;
    if (channel < 0 || size_t(channel) >= s.channels.size())
        return -3; // not found
    const Channel& ch = s.channels[size_t(channel)];
    auto put = [&](const void* value, size_t n) {
        if (size < n)
            return -3;
        std::memcpy(buffer, value, n);
        return 0;
    };
    switch (item) {
    case 1: return put(&ch.capabilities, 4);
    case 7: return put(&ch.serial, 8);
    case 11: return put(&ch.upc, 8);
    case 6: { // channel number on the card
        const uint32_t number = uint32_t(channel);
        return put(&number, 4);
    }
    case 13:
    case 26: // device description
        if (size < ch.name.size() + 1)
            return -3;
        std::memcpy(buffer, ch.name.c_str(), ch.name.size() + 1);
        return 0;
    case 17:
        if (ch.transceiver < 0)
            return StatusNotImplemented;
        return put(&ch.transceiver, 4);
    case 46: {
        if (!ch.clockInfo)
            return StatusNotImplemented;
        const int32_t info[5] = {1, int32_t(ch.numerator), int32_t(ch.denominator), ch.power, 100};
        return put(info, sizeof(info));
    }
    default: return StatusNotImplemented;
    }
}

FAKE_EXPORT int canGetErrorText(int status, char* text, unsigned int size)
{
    if (!text || size == 0)
        return StatusParam;
    std::snprintf(text, size, "Fake CANlib status %d", status);
    return 0;
}

FAKE_EXPORT int canOpenChannel(int channel, int flags)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canOpenChannel"))
        return st;
    if (channel < 0 || size_t(channel) >= s.channels.size())
        return -3;
    s.channels[size_t(channel)].lastOpenFlags = flags;
    const int h = s.nextHandle++;
    s.handles[h] = Handle{channel, flags};
    return h;
}

FAKE_EXPORT int canClose(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canClose"))
        return st;
    const bool found = s.handles.erase(h) != 0;
    s.arrived.notify_all();
    return found ? 0 : StatusInvHandle;
}

FAKE_EXPORT int canIoCtl(int h, unsigned int func, void* buffer, unsigned int size)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canIoCtl", int(func)))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    switch (func) {
    case 6:  // timer scale, µs per tick
    case 7: { // transmit acknowledges
        if (!buffer || size < 4)
            return StatusParam;
        uint32_t value;
        std::memcpy(&value, buffer, 4);
        if (func == 7)
            hd->txAck = value != 0;
        else if (value == 0)
            return StatusParam;
        else
            hd->timerScale = value;
        return 0;
    }
    case 32: // local transmit echo, one byte
        if (!buffer || size < 1)
            return StatusParam;
        hd->localEcho = *static_cast<const unsigned char*>(buffer) != 0;
        return 0;
    case 11: // flush the transmit queue: nothing waits in it here
        return 0;
    default:
        return StatusNotImplemented;
    }
}

FAKE_EXPORT int canBusOn(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canBusOn"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    hd->busOn = true;
    return 0;
}

FAKE_EXPORT int canBusOff(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canBusOff"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    hd->busOn = false;
    return 0;
}

FAKE_EXPORT int canRequestBusStatistics(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canRequestBusStatistics"))
        return st;
    return handle(h) ? 0 : StatusInvHandle;
}

// Seven C `unsigned long` counters (CANlib's Linux layout, 56 bytes on
// 64-bit); the bus load is 12.34 %.
FAKE_EXPORT int canGetBusStatistics(int h, void* statistics, size_t size)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canGetBusStatistics"))
        return st;
    if (!handle(h))
        return StatusInvHandle;
    const unsigned long values[7] = {0, 0, 0, 0, 0, 1234, 0};
    if (size < sizeof(values))
        return StatusParam;
    std::memcpy(statistics, values, sizeof(values));
    return 0;
}

FAKE_EXPORT int canSetBusOutputControl(int h, unsigned int driverType)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canSetBusOutputControl"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    record(hd->channel, "canSetBusOutputControl", {long(driverType)});
    return 0;
}

FAKE_EXPORT int canReadWait(int h, long* id, void* data, unsigned int* dlc, unsigned int* flags,
                            unsigned long* time, unsigned long timeout)
{
    std::unique_lock<std::mutex> lock(s.mutex);
    if (const int st = enter("canReadWait"))
        return st;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        Handle* hd = handle(h);
        if (!hd)
            return StatusInvHandle;
        if (!hd->rx.empty()) {
            const Msg& msg = hd->rx.front();
            *id = msg.id;
            *dlc = msg.dlc;
            *flags = msg.flags | (hd->overrun ? FlagSwOverrun : 0u);
            hd->overrun = false;
            *time = (unsigned long)uint32_t(msg.timeUs / hd->timerScale);
            if (data)
                std::memcpy(data, msg.data, std::min(msg.dlc, 64u));
            hd->rx.pop_front();
            return 0;
        }
        if (timeout == 0 || s.arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
            hd = handle(h);
            if (hd && !hd->rx.empty())
                continue;
            return hd ? StatusNoMsg : StatusInvHandle;
        }
    }
}

FAKE_EXPORT int canWrite(int h, long id, void* data, unsigned int dlc, unsigned int flags)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canWrite"))
        return st;
    return putOnBus(h, id, data, dlc, flags);
}

FAKE_EXPORT int canWriteWait(int h, long id, void* data, unsigned int dlc, unsigned int flags,
                             unsigned long timeout)
{
    std::unique_lock<std::mutex> lock(s.mutex);
    if (const int st = enter("canWriteWait"))
        return st;
    const int st = putOnBus(h, id, data, dlc, flags);
    if (st != StatusTxBufOverflow)
        return st;
    // Nothing ever drains a full queue here: wait out the time-out.
    s.arrived.wait_for(lock, std::chrono::milliseconds(timeout));
    return StatusTimeout;
}

FAKE_EXPORT int kvReadTimer(int h, unsigned int* time)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("kvReadTimer"))
        return st;
    if (!handle(h))
        return StatusInvHandle;
    *time = uint32_t(nowUs() / handle(h)->timerScale);
    return 0;
}

FAKE_EXPORT int canSetBusParams(int h, long freq, unsigned int tseg1, unsigned int tseg2, unsigned int sjw,
                                unsigned int noSamp, unsigned int syncmode)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canSetBusParams"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    record(hd->channel, "canSetBusParams", {freq, long(tseg1), long(tseg2), long(sjw), long(noSamp), long(syncmode)});
    return 0;
}

FAKE_EXPORT int canSetBusParamsC200(int h, unsigned char btr0, unsigned char btr1)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canSetBusParamsC200"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    record(hd->channel, "canSetBusParamsC200", {long(btr0), long(btr1)});
    return 0;
}

FAKE_EXPORT int canSetBusParamsFd(int h, long freq, unsigned int tseg1, unsigned int tseg2, unsigned int sjw)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canSetBusParamsFd"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    record(hd->channel, "canSetBusParamsFd", {freq, long(tseg1), long(tseg2), long(sjw)});
    return 0;
}

FAKE_EXPORT int canGetBusParamsTq(int h, Tq* nominal)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canGetBusParamsTq"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (!s.tqSupported)
        return StatusNotImplemented;
    *nominal = s.channels[hd->channel].nominal;
    return 0;
}

FAKE_EXPORT int canGetBusParamsFdTq(int h, Tq* nominal, Tq* data)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canGetBusParamsFdTq"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (!s.tqSupported)
        return StatusNotImplemented;
    *nominal = s.channels[hd->channel].nominal;
    *data = s.channels[hd->channel].data;
    return 0;
}

static std::vector<long> values(const Tq& a)
{
    return {a.tq, a.phase1, a.phase2, a.sjw, a.prop, a.prescaler};
}

FAKE_EXPORT int canSetBusParamsTq(int h, Tq nominal)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canSetBusParamsTq"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (!s.tqSupported)
        return StatusNotImplemented;
    s.channels[hd->channel].nominal = nominal;
    record(hd->channel, "canSetBusParamsTq", values(nominal));
    return 0;
}

FAKE_EXPORT int canSetBusParamsFdTq(int h, Tq nominal, Tq data)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canSetBusParamsFdTq"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (!s.tqSupported)
        return StatusNotImplemented;
    s.channels[hd->channel].nominal = nominal;
    s.channels[hd->channel].data = data;
    std::vector<long> v = values(nominal);
    const std::vector<long> d = values(data);
    v.insert(v.end(), d.begin(), d.end());
    record(hd->channel, "canSetBusParamsFdTq", v);
    return 0;
}

// ---- what python-can calls besides the driver's entry points ----

FAKE_EXPORT int canWriteSync(int h, unsigned long /*timeout*/)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canWriteSync"))
        return st;
    return handle(h) ? 0 : StatusInvHandle; // the queue never holds frames
}

FAKE_EXPORT int canSetAcceptanceFilter(int h, unsigned int /*code*/, unsigned int /*mask*/, int /*extended*/)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("canSetAcceptanceFilter"))
        return st;
    return handle(h) ? 0 : StatusNotImplemented;
}
