// Simulated LINlib: the entry points the Kvaser LIN channels call, with C
// linkage and LINlib's argument lists, over one in-process LIN bus (see
// fakelinlib.h). One mutex guards everything; readers wait on one
// condition variable.

#include "fakelinlib.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// Exports each entry point under its plain, unmangled name, even when the library is built with
// hidden symbol visibility.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The simulated CANlib this library is linked with.
extern "C" int canGetNumberOfChannels(int* count);
extern "C" int canGetChannelData(int channel, int item, void* buffer, size_t size);

namespace {

// Error results are all negative, so a caller of linOpenChannel can tell them from handles, which
// count up from 0.
constexpr int StatusNoMsg = -1;
constexpr int StatusNotRunning = -3;
constexpr int StatusMasterOnly = -5;
constexpr int StatusSlaveOnly = -6;
constexpr int StatusParam = -7;
constexpr int StatusNotFound = -8;
constexpr int StatusInvHandle = -14;
constexpr int StatusNoAccess = -23;

constexpr unsigned FlagTx = 0x01;
constexpr unsigned FlagRx = 0x02;
constexpr unsigned FlagWakeUp = 0x04;
constexpr unsigned FlagNoData = 0x08;

constexpr int OpenMaster = 1;
constexpr int OpenSlave = 2;

// One frame as it waits in a reader's queue. The flags belong to the receiving handle, so the same
// frame can be FlagTx for one handle and FlagRx for another.
struct Msg
{
    unsigned id;
    unsigned length;
    unsigned flags;
    unsigned char data[8];
};

// What a slave handle will answer when a master requests the id it is stored under.
struct Response
{
    unsigned length;
    unsigned char data[8];
};

struct Handle
{
    int channel;
    bool master;
    // A new handle is off the bus and misses every broadcast until linBusOn.
    bool busOn = false;
    unsigned bitrate = 0;
    std::map<unsigned, Response> responses; // by 6-bit id
    std::deque<Msg> rx;
};

struct State
{
    // Not recursive: the helpers below expect it to be held already and must not lock it
    // themselves.
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<int, Handle> handles;
    // Only ever counts up, even across fake_lin_reset, so a stale handle number never reaches a
    // channel opened later.
    int nextHandle = 0;
    std::map<int, int> openFlags; // by channel
    std::chrono::steady_clock::time_point timerStart = std::chrono::steady_clock::now();
    uint64_t timerBase = 0;
    std::map<std::string, int> counts;
    // Holds nonzero values only, since setting 0 erases the entry; enter can therefore use 0 for
    // "carry on".
    std::map<std::string, int> statuses;
    unsigned long lastSyncTimeout = 0;
};
// Never destroyed: drivers still close their channels while the process
// ends, after this library's static objects would be gone.
State& s = *new State;

// Counts the call and gives its scripted status (0 for none). Mutex held.
int enter(const char* call)
{
    // Counted before the status is looked up, so calls made to fail by a scripted status show up
    // in the count too.
    ++s.counts[call];
    auto it = s.statuses.find(call);
    return it == s.statuses.end() ? 0 : it->second;
}

Handle* handle(int h)
{
    auto it = s.handles.find(h);
    return it == s.handles.end() ? nullptr : &it->second;
}

// Linear search, as the map is keyed by handle number. At most one entry can match because
// linOpenChannel refuses a channel that is already open.
Handle* handleOfChannel(int channel)
{
    for (auto& entry : s.handles) {
        if (entry.second.channel == channel)
            return &entry.second;
    }
    return nullptr;
}

Msg message(unsigned id, const void* data, unsigned length, unsigned flags)
{
    Msg m{};
    m.id = id;
    m.length = length;
    m.flags = flags;
    // Null data leaves the bytes zero. At most 8 bytes are copied, but length is stored as given:
    // a length of 12 is reported as 12 with 8 bytes of data.
    if (data)
        std::memcpy(m.data, data, std::min(length, 8u));
    return m;
}

// To every on-bus handle: from gets ownFlags, the others otherFlags.
void broadcast(int from, Msg msg, unsigned ownFlags, unsigned otherFlags)
{
    // Handles that are off the bus are skipped, not served later. Passing -1 as from matches no
    // handle, so all receivers get otherFlags.
    for (auto& [number, to] : s.handles) {
        if (!to.busOn)
            continue;
        Msg copy = msg;
        copy.flags = number == from ? ownFlags : otherFlags;
        to.rx.push_back(copy);
    }
    // All readers share one condition variable, so all are woken; those whose own queue is still
    // empty go back to waiting.
    s.arrived.notify_all();
}

// A failing CANlib call or an out-of-range channel counts as "not LIN", which linOpenChannel
// reports as StatusNotFound.
bool isLinTransceiver(int channel)
{
    int count = 0;
    if (canGetNumberOfChannels(&count) != 0 || channel < 0 || channel >= count)
        return false;
    int32_t type = 0;
    if (canGetChannelData(channel, 17, &type, sizeof(type)) != 0)
        return false;
    return type == 19 || type == 24;
}

} // namespace

// ---- control calls ----

FAKE_EXPORT void fake_lin_reset(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handles.clear();
    s.openFlags.clear();
    s.counts.clear();
    s.statuses.clear();
    s.timerStart = std::chrono::steady_clock::now();
    s.timerBase = 0;
    s.lastSyncTimeout = 0;
    // Wakes blocked readers so that they find their handle gone and return StatusInvHandle instead
    // of sleeping until their timeout.
    s.arrived.notify_all();
}

// The status applies to every later call of that name until it is set to 0 or fake_lin_reset runs.
// linInitializeLibrary and linReadTimer count their calls but ignore it.
FAKE_EXPORT void fake_lin_set_status(const char* call, int status)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (status == 0)
        s.statuses.erase(call);
    else
        s.statuses[call] = status;
}

FAKE_EXPORT int fake_lin_call_count(const char* call)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.counts.find(call);
    return it == s.counts.end() ? 0 : it->second;
}

FAKE_EXPORT void fake_lin_set_timer(uint64_t ms)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.timerStart = std::chrono::steady_clock::now();
    s.timerBase = ms;
}

FAKE_EXPORT int fake_lin_open_flags(int channel)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.openFlags.find(channel);
    return it == s.openFlags.end() ? -1 : it->second;
}

// 0 can mean that the channel is not open, that no bitrate was set, or that 0 (automatic) was set.
FAKE_EXPORT int fake_lin_bitrate(int channel)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    const Handle* h = handleOfChannel(channel);
    return h ? int(h->bitrate) : 0;
}

FAKE_EXPORT int fake_lin_has_response(int channel, unsigned int id)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    const Handle* h = handleOfChannel(channel);
    return h && h->responses.count(id & 0x3F) ? 1 : 0;
}

FAKE_EXPORT int fake_lin_put_frame(int channel, unsigned int id, const unsigned char* data, unsigned int length,
                                   unsigned int flags)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    Handle* h = handleOfChannel(channel);
    if (!h)
        return -1;
    // Goes straight into this one queue, so the handle gets the frame even while off the bus, and
    // no other handle sees it.
    h->rx.push_back(message(id, data, length, flags));
    s.arrived.notify_all();
    return 0;
}

FAKE_EXPORT unsigned long fake_lin_last_sync_timeout(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastSyncTimeout;
}

FAKE_EXPORT int fake_lin_open_handles(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    return int(s.handles.size());
}

// ---- LINlib entry points ----

FAKE_EXPORT void linInitializeLibrary(void)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    enter("linInitializeLibrary");
}

FAKE_EXPORT int linOpenChannel(int channel, int flags)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linOpenChannel"))
        return st;
    // Recorded before the checks, so fake_lin_open_flags also shows the flags of a refused open,
    // though not of one stopped by a scripted status.
    s.openFlags[channel] = flags;
    if (flags != OpenMaster && flags != OpenSlave)
        return StatusParam;
    if (!isLinTransceiver(channel))
        return StatusNotFound;
    if (handleOfChannel(channel))
        return StatusNoAccess;
    const int h = s.nextHandle++;
    s.handles[h] = Handle{channel, flags == OpenMaster};
    return h;
}

FAKE_EXPORT int linClose(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linClose"))
        return st;
    const bool found = s.handles.erase(h) != 0;
    // A reader blocked on this handle wakes, looks it up again and returns StatusInvHandle.
    s.arrived.notify_all();
    return found ? 0 : StatusInvHandle;
}

FAKE_EXPORT int linBusOn(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linBusOn"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    hd->busOn = true;
    return 0;
}

FAKE_EXPORT int linBusOff(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linBusOff"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    // Only new broadcasts stop; frames already queued stay readable.
    hd->busOn = false;
    return 0;
}

FAKE_EXPORT int linSetBitrate(int h, unsigned int bps)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linSetBitrate"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    // Both limits are allowed: 1000 and 20000 pass, 999 and 20001 fail. The value is only stored;
    // frame delivery does not depend on it.
    if (bps != 0 && (bps < 1000 || bps > 20000)) // 1 to 20 kbit/s, or 0 automatic
        return StatusParam;
    hd->bitrate = bps;
    return 0;
}

FAKE_EXPORT int linUpdateMessage(int h, unsigned int id, const void* data, unsigned int length)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linUpdateMessage"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (hd->master)
        return StatusSlaveOnly;
    // Must come before the copy below, which trusts length to fit the 8-byte buffer.
    if (length > 8)
        return StatusParam;
    Response r{};
    r.length = length;
    if (data)
        std::memcpy(r.data, data, length);
    // The mask keeps the 6-bit id and drops the two bits above it, so 0xC1 and 0x01 name the same
    // response. A second update replaces the first.
    hd->responses[id & 0x3F] = r;
    return 0;
}

FAKE_EXPORT int linClearMessage(int h, unsigned int id)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linClearMessage"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    hd->responses.erase(id & 0x3F);
    return 0;
}

// info: LINlib's timing record; only its first field, the time stamp in
// ms, is written here.
FAKE_EXPORT int linReadMessageWait(int h, unsigned int* id, void* data, unsigned int* length, unsigned int* flags,
                                   void* info, unsigned long timeout)
{
    std::unique_lock<std::mutex> lock(s.mutex);
    if (const int st = enter("linReadMessageWait"))
        return st;
    // Capping the wait at 24 hours keeps a huge timeout from overflowing the deadline. The
    // deadline is absolute, so wake-ups meant for other handles do not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(std::min<unsigned long>(timeout, 24ul * 3600 * 1000));
    for (;;) {
        // Looked up anew on every pass: waiting releases the mutex, and the handle may be closed
        // meanwhile, leaving an old pointer dangling.
        Handle* hd = handle(h);
        if (!hd)
            return StatusInvHandle;
        if (!hd->rx.empty()) {
            const Msg msg = hd->rx.front();
            hd->rx.pop_front();
            *id = msg.id;
            *length = msg.length;
            *flags = msg.flags;
            if (data)
                std::memcpy(data, msg.data, std::min(msg.length, 8u));
            if (info) {
                const unsigned long stamp = (unsigned long)s.timerBase;
                std::memcpy(info, &stamp, sizeof(stamp));
            }
            return 0;
        }
        // A timeout of 0 polls without ever waiting.
        if (timeout == 0 || s.arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
            hd = handle(h);
            // A frame that arrived just as the wait timed out is still delivered on the next pass.
            if (hd && !hd->rx.empty())
                continue;
            return hd ? StatusNoMsg : StatusInvHandle;
        }
    }
}

FAKE_EXPORT unsigned long linReadTimer(int h)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    enter("linReadTimer");
    (void)h;
    // Base plus the time elapsed since it was set: 20 ms after fake_lin_set_timer(5000) this gives
    // 5020.
    return (unsigned long)(s.timerBase
                           + uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - s.timerStart)
                                          .count()));
}

FAKE_EXPORT int linWriteMessage(int h, unsigned int id, const void* data, unsigned int length)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linWriteMessage"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (!hd->master)
        return StatusMasterOnly;
    if (!hd->busOn)
        return StatusNotRunning;
    if (length > 8 || id > 63)
        return StatusParam;
    // The sending master also receives its own frame, marked FlagTx, if it reads its queue.
    broadcast(h, message(id, data, length, 0), FlagTx, FlagRx);
    return 0;
}

FAKE_EXPORT int linWriteSync(int h, unsigned long timeout)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    // Stored first, so the timeout is visible even when the call then fails.
    s.lastSyncTimeout = timeout;
    if (const int st = enter("linWriteSync"))
        return st;
    return handle(h) ? 0 : StatusInvHandle; // frames leave at once here
}

FAKE_EXPORT int linRequestMessage(int h, unsigned int id)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linRequestMessage"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (!hd->master)
        return StatusMasterOnly;
    if (!hd->busOn)
        return StatusNotRunning;
    if (id > 63)
        return StatusParam;
    // Slaves are tried in ascending handle order and the first on-bus one with a response for the
    // id answers alone.
    for (auto& [number, slave] : s.handles) {
        if (slave.master || !slave.busOn)
            continue;
        auto it = slave.responses.find(id);
        if (it == slave.responses.end())
            continue;
        // The answering slave sees the frame as FlagTx; the requesting master and the others get
        // it as FlagRx.
        broadcast(number, message(id, it->second.data, it->second.length, 0), FlagTx, FlagRx);
        return 0;
    }
    // With no answer the request still succeeds; every on-bus handle gets an empty FlagNoData
    // frame instead.
    broadcast(-1, message(id, nullptr, 0, 0), FlagNoData, FlagNoData);
    return 0;
}

FAKE_EXPORT int linWriteWakeup(int h, unsigned int count, unsigned int interval)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const int st = enter("linWriteWakeup"))
        return st;
    Handle* hd = handle(h);
    if (!hd)
        return StatusInvHandle;
    if (!hd->busOn)
        return StatusNotRunning;
    (void)interval;
    // The bound is inclusive, so a count of 2 sends three wake-ups, all at once. Master and slave
    // handles may both send them.
    for (unsigned i = 0; i <= count; ++i) // count 0: one wake-up
        broadcast(h, message(0, nullptr, 0, 0), FlagWakeUp | FlagTx, FlagWakeUp | FlagRx);
    return 0;
}
