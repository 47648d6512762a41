// The simulated fcBase library: boards, FlexRay and CAN controllers, the
// packet stream, results and recorded calls. Every entry point takes one
// process-wide lock; the library starts no threads.
#include "fakefcbase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define FC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Result = uint32_t;
constexpr Result Ok = 0;
constexpr Result ErrNoBoard = 0x30000001, ErrHandle = 0x30000002, ErrArgument = 0x30000003,
                 ErrNotStarted = 0x30000004;

// The records the library hands out (the drivers declare the same fields).
struct InfoHwSw
{
    uint32_t identifier;
    uint32_t reserved;
    uint64_t serialNumber;
    InfoHwSw* next;
};

struct Packet
{
    uint32_t type;
    const uint8_t* body;
    Packet* next;
};

// One pending packet: its type, body bytes and payload (types 2 and 6
// point into it from the body).
struct Pending
{
    uint32_t type;
    std::vector<uint8_t> body;
    std::vector<uint8_t> payload;
    int payloadPointerAt; // -1 none
};

struct FrBuffer
{
    uint32_t words[8];
    std::vector<uint8_t> data;
    bool hasData = false;
};

struct FrController
{
    bool monitoring = false;
    uint32_t mode = 0;
    uint32_t config[69] = {};
    std::map<uint32_t, FrBuffer> buffers;
};

struct CanController
{
    bool monitoring = false;
    bool silent = false;
};

struct Board
{
    uint32_t identifier = 0;
    uint64_t serial = 0;
    bool present = true;
    int openCount = 0;
    uint32_t clockBase = 0;
    int64_t clockAnchor = 0;
    bool clockRunning = true;
    std::deque<Pending> pending;
    bool standing = false;
    FrController fr[2];
    CanController can[2];
    bool frAutomatic = true;
    int64_t nextCycleHost = -1; // host µs of the next cycle start, -1 idle
    int cycle = 0;
    uint32_t nextBufferId = 1;
};

struct Script
{
    Result result;
    int count;
};

std::recursive_mutex g_lock;
// Never destroyed: drivers still close their channels while the process
// ends, after this library's static objects would be gone.
std::vector<std::unique_ptr<Board>>& g_boards = *new std::vector<std::unique_ptr<Board>>;
std::map<std::string, int>& g_calls = *new std::map<std::string, int>;
std::map<std::string, std::vector<uint32_t>>& g_lastCall = *new std::map<std::string, std::vector<uint32_t>>;
std::map<std::string, Script>& g_scripts = *new std::map<std::string, Script>;
int g_outstanding = 0;

int64_t hostNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t boardClock(const Board& b)
{
    if (!b.clockRunning)
        return b.clockBase;
    return uint32_t(uint64_t(b.clockBase) + uint64_t(hostNowUs() - b.clockAnchor));
}

void resetLocked()
{
    g_boards.clear();
    auto add = [](uint32_t id, uint64_t serial) {
        auto b = std::make_unique<Board>();
        b->identifier = id;
        b->serial = serial;
        b->clockAnchor = hostNowUs();
        g_boards.push_back(std::move(b));
    };
    add(0, 0);
    add(0x1001, 0x5A5A0001ull);
    g_calls.clear();
    g_lastCall.clear();
    g_scripts.clear();
}

struct Init
{
    Init() { resetLocked(); }
} g_init;

Board* findBoard(uint32_t identifier)
{
    for (auto& b : g_boards) {
        if (b->identifier == identifier && b->present)
            return b.get();
    }
    return nullptr;
}

Board* fromHandle(void* handle)
{
    for (auto& b : g_boards) {
        if (b.get() == handle && b->openCount > 0)
            return b.get();
    }
    return nullptr;
}

// Counts the call and records its words; returns true with *out set when a
// scripted error replaces the call, else *out is the code to return on
// success (0, or a scripted note or warning).
bool enter(const char* name, std::vector<uint32_t> words, Result* out)
{
    ++g_calls[name];
    g_lastCall[name] = std::move(words);
    *out = Ok;
    auto it = g_scripts.find(name);
    if (it == g_scripts.end() || it->second.count == 0)
        return false;
    *out = it->second.result;
    if (it->second.count > 0)
        --it->second.count;
    return (*out >> 28) == 3;
}

void putU32(std::vector<uint8_t>& body, int offset, uint32_t value)
{
    if (body.size() < size_t(offset + 4))
        body.resize(size_t(offset + 4));
    memcpy(body.data() + offset, &value, 4);
}

Pending makeFrame(uint32_t controller, uint32_t header, const uint8_t* payload, int length, uint32_t channel,
                  uint32_t status, uint32_t time)
{
    Pending p{2, std::vector<uint8_t>(32), std::vector<uint8_t>(payload, payload + std::max(0, length)), 8};
    // The board's payload always holds what the header's length announces.
    p.payload.resize(std::max(p.payload.size(), size_t(2 * ((header >> 16) & 0x7F))));
    putU32(p.body, 0, header);
    putU32(p.body, 16, channel);
    putU32(p.body, 20, status);
    putU32(p.body, 24, time);
    putU32(p.body, 28, controller);
    return p;
}

Pending makeAck(uint32_t controller, uint32_t cycle, uint32_t header, const uint8_t* payload, int length,
                uint32_t channel, uint32_t time)
{
    Pending p{6, std::vector<uint8_t>(40), std::vector<uint8_t>(payload, payload + std::max(0, length)), 24};
    p.payload.resize(std::max(p.payload.size(), size_t(2 * ((header >> 16) & 0x7F))));
    putU32(p.body, 4, time);
    putU32(p.body, 8, cycle);
    putU32(p.body, 12, header);
    putU32(p.body, 32, channel);
    putU32(p.body, 36, controller);
    return p;
}

Pending makeCan(uint32_t controller, uint32_t idWord, uint32_t time, uint32_t frameFlags, const uint8_t* data)
{
    Pending p{10, std::vector<uint8_t>(28), {}, -1};
    putU32(p.body, 0, idWord);
    putU32(p.body, 4, time);
    putU32(p.body, 8, frameFlags);
    putU32(p.body, 16, controller);
    if (data)
        memcpy(p.body.data() + 20, data, 8);
    return p;
}

// Runs one emulated cycle on a board: every matching buffer of a
// transmitting controller reaches the other monitoring controllers.
void runCycle(Board& b, uint32_t time)
{
    const int cycle = b.cycle;
    for (int k = 0; k < 2; ++k) {
        FrController& sender = b.fr[k];
        if (!sender.monitoring || sender.mode == 2)
            continue;
        for (auto& entry : sender.buffers) {
            FrBuffer& buffer = entry.second;
            if (!buffer.hasData || buffer.words[1] == 0)
                continue;
            const uint32_t code = buffer.words[2] & 0x7F;
            if (code != 0) {
                uint32_t repetition = 64;
                while (repetition > code)
                    repetition >>= 1;
                if (uint32_t(cycle) % repetition != code - repetition)
                    continue;
            }
            const uint32_t w3 = buffer.words[3];
            const int lengthWords = int(buffer.data.size() / 2);
            uint32_t header = (w3 & 0x7FF) | (1u << 13) | (uint32_t(lengthWords & 0x7F) << 16)
                | (uint32_t(cycle & 0x3F) << 23);
            if (w3 & (1u << 26))
                header |= 1u << 11;
            if (w3 & (1u << 27))
                header |= 1u << 12;
            if (w3 & (1u << 25))
                header |= 1u << 14;
            const uint32_t slotTime = time + (w3 & 0x7FF) * 25;
            for (int j = 0; j < 2; ++j) {
                if (j == k || !b.fr[j].monitoring)
                    continue;
                b.pending.push_back(makeFrame(uint32_t(j), header, buffer.data.data(), int(buffer.data.size()),
                                              buffer.words[1], 0, slotTime));
            }
            b.pending.push_back(makeAck(uint32_t(k), uint32_t(cycle), header & ~(0x3Fu << 23), buffer.data.data(),
                                        int(buffer.data.size()), buffer.words[1], slotTime));
            if (buffer.words[4] == 0)
                buffer.hasData = false;
        }
    }
    b.cycle = (b.cycle + 1) % 64;
}

int64_t cycleLengthUs(const Board& b)
{
    for (const FrController& c : b.fr) {
        if (c.monitoring && c.config[16] > 0)
            return c.config[16];
    }
    return 5000;
}

void advanceCycles(Board& b)
{
    bool any = b.fr[0].monitoring || b.fr[1].monitoring;
    if (!any) {
        b.nextCycleHost = -1;
        return;
    }
    if (!b.frAutomatic)
        return;
    const int64_t now = hostNowUs();
    const int64_t length = cycleLengthUs(b);
    if (b.nextCycleHost < 0)
        b.nextCycleHost = now;
    // A reader that fell far behind finds the last 64 cycles.
    if (now - b.nextCycleHost > 64 * length)
        b.nextCycleHost = now - 64 * length;
    while (b.nextCycleHost <= now) {
        const uint32_t time = uint32_t(int64_t(boardClock(b)) - (now - b.nextCycleHost));
        runCycle(b, time);
        b.nextCycleHost += length;
    }
}

Packet* handOut(const Pending& p)
{
    // One block: the packet, its body, its payload.
    const size_t size = sizeof(Packet) + p.body.size() + p.payload.size();
    auto* block = static_cast<uint8_t*>(calloc(1, size));
    auto* packet = reinterpret_cast<Packet*>(block);
    uint8_t* body = block + sizeof(Packet);
    memcpy(body, p.body.data(), p.body.size());
    uint8_t* payload = body + p.body.size();
    if (!p.payload.empty())
        memcpy(payload, p.payload.data(), p.payload.size());
    if (p.payloadPointerAt >= 0) {
        const uint8_t* pointer = payload;
        memcpy(body + p.payloadPointerAt, &pointer, sizeof(pointer));
    }
    packet->type = p.type;
    packet->body = body;
    packet->next = nullptr;
    return packet;
}

std::vector<uint32_t> withWords(std::vector<uint32_t> head, const uint32_t* words, int count)
{
    if (words)
        head.insert(head.end(), words, words + count);
    return head;
}

std::vector<uint32_t> withBytes(std::vector<uint32_t> head, const uint8_t* bytes, int count)
{
    for (int i = 0; bytes && i < count; ++i)
        head.push_back(bytes[i]);
    return head;
}

} // namespace

// --- Results and memory ----------------------------------------------------

FC_EXPORT uint32_t fcGetErrorType(Result code)
{
    const uint32_t kind = code >> 28;
    return kind >= 1 && kind <= 3 ? kind : 0;
}

// Texts of the library's own codes and of a few scripted ones; any other
// code has none (the call fails).
FC_EXPORT Result fcGetErrorText(Result code, char** text)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    const char* known = nullptr;
    switch (code) {
    case ErrNoBoard: known = "FlexCard not found"; break;
    case ErrHandle: known = "Invalid FlexCard handle"; break;
    case ErrArgument: known = "Invalid argument"; break;
    case ErrNotStarted: known = "Communication controller not started"; break;
    case 0x10000001: known = "Note: packet buffer almost full"; break;
    case 0x20000001: known = "Warning: firmware is old"; break;
    case 0x30000010: known = "Hardware failure"; break;
    default: break;
    }
    if (!known || !text)
        return ErrArgument;
    *text = strdup(known);
    ++g_outstanding;
    return Ok;
}

FC_EXPORT Result fcFreeMemory(uint32_t kind, void* memory)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    ++g_calls["fcFreeMemory"];
    if (!memory)
        return Ok;
    if (kind == 0) {
        free(memory);
    } else if (kind == 2) {
        for (Packet* p = static_cast<Packet*>(memory); p;) {
            Packet* next = p->next;
            free(p);
            p = next;
        }
    } else if (kind == 4) {
        for (InfoHwSw* r = static_cast<InfoHwSw*>(memory); r;) {
            InfoHwSw* next = r->next;
            delete r;
            r = next;
        }
    } else {
        return ErrArgument;
    }
    --g_outstanding;
    return Ok;
}

// --- Boards ----------------------------------------------------------------

// Recorded: flag.
FC_EXPORT Result fcbGetEnumFlexCardsV3(InfoHwSw** list, uint32_t flag)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbGetEnumFlexCardsV3", {flag}, &r))
        return r;
    InfoHwSw* head = nullptr;
    InfoHwSw** tail = &head;
    for (auto& b : g_boards) {
        if (!b->present)
            continue;
        *tail = new InfoHwSw{b->identifier, 0, b->serial, nullptr};
        tail = &(*tail)->next;
    }
    *list = head;
    if (head)
        ++g_outstanding;
    return r;
}

// Recorded: identifier.
FC_EXPORT Result fcbOpen(void** handle, uint32_t identifier)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbOpen", {identifier}, &r))
        return r;
    Board* b = findBoard(identifier);
    if (!b)
        return ErrNoBoard;
    if (b->openCount == 0) {
        b->pending.clear();
        for (FrController& c : b->fr)
            c = FrController{};
        for (CanController& c : b->can)
            c = CanController{};
    }
    ++b->openCount;
    *handle = b;
    return r;
}

// Recorded: on.
FC_EXPORT Result fcbSetContinueOnPacketOverflow(void* handle, uint32_t on)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbSetContinueOnPacketOverflow", {on}, &r))
        return r;
    return fromHandle(handle) ? r : ErrHandle;
}

FC_EXPORT Result fcbClose(void* handle)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbClose", {}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (--b->openCount == 0) {
        b->pending.clear();
        for (FrController& c : b->fr)
            c = FrController{};
        for (CanController& c : b->can)
            c = CanController{};
    }
    return r;
}

FC_EXPORT Result fcbGetNumberCcs(void* handle, uint32_t* counts)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbGetNumberCcs", {}, &r))
        return r;
    if (!fromHandle(handle))
        return ErrHandle;
    *counts = 2u | (2u << 8);
    return r;
}

FC_EXPORT Result fcbResetTimestamp(void* handle)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbResetTimestamp", {}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    b->clockBase = 0;
    b->clockAnchor = hostNowUs();
    b->clockRunning = true;
    return r;
}

FC_EXPORT Result fcbGetCurrentTimeStamp(void* handle, uint32_t* timeInUs, uint32_t* second)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbGetCurrentTimeStamp", {}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    *timeInUs = boardClock(*b);
    if (second)
        *second = 0;
    return r;
}

FC_EXPORT Result fcbReceive(void* handle, Packet** packets)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    *packets = nullptr;
    if (enter("fcbReceive", {}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    advanceCycles(*b);
    Packet* head = nullptr;
    Packet** tail = &head;
    for (const Pending& p : b->pending) {
        *tail = handOut(p);
        tail = &(*tail)->next;
    }
    if (!b->standing)
        b->pending.clear();
    *packets = head;
    if (head)
        ++g_outstanding;
    return r;
}

// --- FlexRay controllers ---------------------------------------------------

// Recorded: controller, the 69 words.
FC_EXPORT Result fcbFRSetCcConfiguration(void* handle, uint32_t controller, const uint32_t* words)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbFRSetCcConfiguration", withWords({controller}, words, 69), &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1)
        return ErrArgument;
    memcpy(b->fr[controller].config, words, sizeof(b->fr[controller].config));
    return r;
}

// Recorded: mode.
FC_EXPORT Result fcbFRSetMsgBufCfgMode(void* handle, uint32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbFRSetMsgBufCfgMode", {mode}, &r))
        return r;
    return fromHandle(handle) ? r : ErrHandle;
}

// Recorded: controller.
FC_EXPORT Result fcbFRResetMessageBuffers(void* handle, uint32_t controller)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbFRResetMessageBuffers", {controller}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1)
        return ErrArgument;
    b->fr[controller].buffers.clear();
    return r;
}

// Recorded: controller, the buffer id given out, the 8 words.
FC_EXPORT Result fcbFRConfigureMessageBuffer(void* handle, uint32_t controller, uint32_t* bufferId,
                                             const uint32_t* words)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    Board* b = fromHandle(handle);
    const uint32_t id = b ? b->nextBufferId : 0;
    if (enter("fcbFRConfigureMessageBuffer", withWords({controller, id}, words, 8), &r))
        return r;
    if (!b)
        return ErrHandle;
    if (controller > 1)
        return ErrArgument;
    ++b->nextBufferId;
    FrBuffer& buffer = b->fr[controller].buffers[id];
    memcpy(buffer.words, words, sizeof(buffer.words));
    *bufferId = id;
    return r;
}

// Recorded: controller, mode, zero, restart, cold start, wake-up.
FC_EXPORT Result fcbFRMonitoringStart(void* handle, uint32_t controller, uint32_t mode, uint32_t zero,
                                      uint32_t restart, uint32_t coldStart, uint32_t wakeup)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbFRMonitoringStart", {controller, mode, zero, restart, coldStart, wakeup}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1)
        return ErrArgument;
    b->fr[controller].monitoring = true;
    b->fr[controller].mode = mode;
    return r;
}

FC_EXPORT Result fcbFRMonitoringStop(void* handle, uint32_t controller)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbFRMonitoringStop", {controller}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1)
        return ErrArgument;
    b->fr[controller].monitoring = false;
    b->fr[controller].buffers.clear();
    return r;
}

namespace {
Result writeBuffer(Board* b, int controller, uint32_t bufferId, const uint8_t* payload, uint8_t length)
{
    if (controller < 0) {
        for (int k = 0; k < 2; ++k) {
            if (b->fr[k].buffers.count(bufferId))
                controller = k;
        }
    }
    if (controller < 0 || controller > 1 || !b->fr[controller].buffers.count(bufferId))
        return ErrArgument;
    if (!b->fr[controller].monitoring)
        return ErrNotStarted;
    FrBuffer& buffer = b->fr[controller].buffers[bufferId];
    buffer.data.assign(payload, payload + 2 * length);
    buffer.hasData = true;
    return Ok;
}
} // namespace

// Recorded: controller, buffer id, length in words, the payload bytes.
FC_EXPORT Result fcbFRTransmit(void* handle, uint32_t controller, uint32_t bufferId, const uint8_t* payload,
                               uint8_t length)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbFRTransmit", withBytes({controller, bufferId, length}, payload, 2 * length), &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    const Result w = writeBuffer(b, int(controller), bufferId, payload, length);
    return w != Ok ? w : r;
}

// Recorded: controller, buffer id, the 8 words.
FC_EXPORT Result fcbFRReconfigureMessageBuffer(void* handle, uint32_t controller, uint32_t bufferId,
                                               const uint32_t* words)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbFRReconfigureMessageBuffer", withWords({controller, bufferId}, words, 8), &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1 || !b->fr[controller].buffers.count(bufferId))
        return ErrArgument;
    FrBuffer& buffer = b->fr[controller].buffers[bufferId];
    memcpy(buffer.words, words, sizeof(buffer.words));
    if (words[1] == 0)
        buffer.hasData = false;
    return r;
}

// Recorded: buffer id, length in words, the payload bytes.
FC_EXPORT Result fcbTransmit(void* handle, uint32_t bufferId, const uint8_t* payload, uint8_t length)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbTransmit", withBytes({bufferId, length}, payload, 2 * length), &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    const Result w = writeBuffer(b, -1, bufferId, payload, length);
    return w != Ok ? w : r;
}

// --- CAN controllers -------------------------------------------------------

// Recorded: controller, the 9 words.
FC_EXPORT Result fcbCANSetCcConfiguration(void* handle, uint32_t controller, const uint32_t* words)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbCANSetCcConfiguration", withWords({controller}, words, 9), &r))
        return r;
    if (!fromHandle(handle))
        return ErrHandle;
    return controller > 1 ? ErrArgument : r;
}

// Recorded: controller, buffer id, the 8 words, on.
FC_EXPORT Result fcbCANSetMessageBuffer(void* handle, uint32_t controller, uint32_t bufferId, const uint32_t* words,
                                        uint32_t on)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    std::vector<uint32_t> recorded = withWords({controller, bufferId}, words, 8);
    recorded.push_back(on);
    if (enter("fcbCANSetMessageBuffer", recorded, &r))
        return r;
    if (!fromHandle(handle))
        return ErrHandle;
    return controller > 1 ? ErrArgument : r;
}

// Recorded: controller, the 6 words.
FC_EXPORT Result fcbCANSetTxFifoConfiguration(void* handle, uint32_t controller, const uint32_t* words)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbCANSetTxFifoConfiguration", withWords({controller}, words, 6), &r))
        return r;
    if (!fromHandle(handle))
        return ErrHandle;
    return controller > 1 ? ErrArgument : r;
}

// Recorded: controller, zero, silent.
FC_EXPORT Result fcbCANMonitoringStart(void* handle, uint32_t controller, uint32_t zero, uint32_t silent)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbCANMonitoringStart", {controller, zero, silent}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1)
        return ErrArgument;
    b->can[controller].monitoring = true;
    b->can[controller].silent = silent != 0;
    return r;
}

FC_EXPORT Result fcbCANMonitoringStop(void* handle, uint32_t controller)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbCANMonitoringStop", {controller}, &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1)
        return ErrArgument;
    b->can[controller].monitoring = false;
    return r;
}

// Recorded: controller, identifier, extended, length, the data bytes.
FC_EXPORT Result fcbCANTxFifoTransmit(void* handle, uint32_t controller, uint32_t identifier, uint32_t extended,
                                      const uint8_t* data, uint8_t length)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Result r;
    if (enter("fcbCANTxFifoTransmit", withBytes({controller, identifier, extended, length}, data, length), &r))
        return r;
    Board* b = fromHandle(handle);
    if (!b)
        return ErrHandle;
    if (controller > 1 || length > 8)
        return ErrArgument;
    if (!b->can[controller].monitoring || b->can[controller].silent)
        return ErrNotStarted;
    uint8_t bytes[8] = {};
    if (data)
        memcpy(bytes, data, length);
    const uint32_t idWord = (identifier & 0x1FFFFFFF) | (extended ? 1u << 29 : 0);
    const uint32_t time = boardClock(*b);
    for (uint32_t j = 0; j < 2; ++j) {
        if (j != controller && b->can[j].monitoring)
            b->pending.push_back(makeCan(j, idWord, time, uint32_t(length) << 8, bytes));
    }
    b->pending.push_back(makeCan(controller, idWord, time, (uint32_t(length) << 8) | (1u << 12), bytes));
    return r;
}

// --- Control calls ---------------------------------------------------------

FC_EXPORT void fake_fc_reset(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    resetLocked();
}

FC_EXPORT void fake_fc_add_board(uint32_t identifier, uint64_t serial)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& b : g_boards) {
        if (b->identifier == identifier) {
            b->present = true;
            b->serial = serial;
            // Moves to the end of the list.
            auto moved = std::move(b);
            g_boards.erase(std::remove(g_boards.begin(), g_boards.end(), nullptr), g_boards.end());
            g_boards.push_back(std::move(moved));
            return;
        }
    }
    auto b = std::make_unique<Board>();
    b->identifier = identifier;
    b->serial = serial;
    b->clockAnchor = hostNowUs();
    g_boards.push_back(std::move(b));
}

FC_EXPORT void fake_fc_remove_board(uint32_t identifier)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Kept as an object (a handle may still point at it), left out of lists.
    for (auto& b : g_boards) {
        if (b->identifier == identifier)
            b->present = false;
    }
}

FC_EXPORT void fake_fc_set_clock(uint32_t identifier, uint32_t timeInUs, int running)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Board* b = findBoard(identifier)) {
        b->clockBase = timeInUs;
        b->clockAnchor = hostNowUs();
        b->clockRunning = running != 0;
    }
}

FC_EXPORT void fake_fc_script_result(const char* function, uint32_t result, int count)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_scripts[function] = Script{result, count};
}

FC_EXPORT int fake_fc_call_count(const char* function)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto it = g_calls.find(function);
    return it == g_calls.end() ? 0 : it->second;
}

FC_EXPORT int fake_fc_last_call(const char* function, uint32_t* words, int maxWords)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto it = g_lastCall.find(function);
    if (it == g_lastCall.end())
        return -1;
    const int n = std::min(int(it->second.size()), maxWords);
    std::copy(it->second.begin(), it->second.begin() + n, words);
    return n;
}

FC_EXPORT int fake_fc_outstanding(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    return g_outstanding;
}

FC_EXPORT int fake_fc_open_count(uint32_t identifier)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& b : g_boards) {
        if (b->identifier == identifier)
            return b->openCount;
    }
    return 0;
}

FC_EXPORT void fake_fc_inject_frame(uint32_t identifier, uint32_t controller, uint32_t header, const uint8_t* payload,
                                    int length, uint32_t channel, uint32_t status, uint32_t time)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Board* b = findBoard(identifier))
        b->pending.push_back(makeFrame(controller, header, payload, length, channel, status, time));
}

FC_EXPORT void fake_fc_inject_ack(uint32_t identifier, uint32_t controller, uint32_t cycle, uint32_t header,
                                  const uint8_t* payload, int length, uint32_t channel, uint32_t time)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Board* b = findBoard(identifier))
        b->pending.push_back(makeAck(controller, cycle, header, payload, length, channel, time));
}

FC_EXPORT void fake_fc_inject_event(uint32_t identifier, uint32_t type, uint32_t w0, uint32_t w4, uint32_t w8,
                                    uint32_t w12, uint32_t controller)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Board* b = findBoard(identifier);
    if (!b)
        return;
    Pending p{type, std::vector<uint8_t>(20), {}, -1};
    putU32(p.body, 0, w0);
    putU32(p.body, 4, w4);
    putU32(p.body, 8, w8);
    putU32(p.body, 12, w12);
    putU32(p.body, 16, controller);
    b->pending.push_back(std::move(p));
}

FC_EXPORT void fake_fc_inject_can(uint32_t identifier, uint32_t controller, uint32_t idWord, uint32_t time,
                                  uint32_t frameFlags, const uint8_t* data)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Board* b = findBoard(identifier))
        b->pending.push_back(makeCan(controller, idWord, time, frameFlags, data));
}

FC_EXPORT void fake_fc_inject_can_error(uint32_t identifier, uint32_t controller, uint32_t errorType, uint32_t time)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Board* b = findBoard(identifier);
    if (!b)
        return;
    Pending p{11, std::vector<uint8_t>(24), {}, -1};
    putU32(p.body, 0, errorType);
    putU32(p.body, 8, time);
    putU32(p.body, 20, controller);
    b->pending.push_back(std::move(p));
}

FC_EXPORT void fake_fc_set_standing(uint32_t identifier, int on)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Board* b = findBoard(identifier)) {
        b->standing = on != 0;
        if (!on)
            b->pending.clear();
    }
}

FC_EXPORT void fake_fc_fr_set_automatic(uint32_t identifier, int automatic)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Board* b = findBoard(identifier)) {
        b->frAutomatic = automatic != 0;
        b->nextCycleHost = -1;
    }
}

FC_EXPORT void fake_fc_fr_run_cycles(uint32_t identifier, int cycles)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Board* b = findBoard(identifier)) {
        for (int i = 0; i < cycles; ++i)
            runCycle(*b, boardClock(*b));
    }
}

FC_EXPORT int fake_fc_fr_cycle(uint32_t identifier)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Board* b = findBoard(identifier);
    return b ? b->cycle : -1;
}
