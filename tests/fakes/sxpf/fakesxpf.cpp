// Simulated kit: the entry points the kysox loader resolves plus the test
// controls of fakesxpf.h. Thread-safe: a capture thread reads events while
// the test thread queues them.
#include "fakesxpf.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#define FAKE_API extern "C" __attribute__((visibility("default")))

struct sxpf_instance_s {
    int card;
};

namespace {
struct Event {
    uint32_t type, data, unused[2];
};
struct Adapter {
    int type = -1, version = -1;
};
struct Card {
    uint32_t props[6] = {};
    bool failOpen = false, failProps = false, failTime = false, failEvents = false;
    Adapter adapters[4];
    uint64_t ticks = 0;
    std::vector<std::vector<uint8_t>> slots;
    std::deque<Event> events;
    int fd = -1;
    uint32_t streamMask = 0;
    bool requeue = false;
    int released = 0;
    int registerWrites = 0;
    double pixelClock[4] = {};
    int openCount = 0;
    // Playback: the instance each slot is reserved for (null: none), how
    // many more reservations succeed (-1: any), every queued slot.
    std::vector<const sxpf_instance_s*> owners;
    int allocLimit = -1;
    uint32_t allocValue = 0;
    bool failRelease = false;
    std::deque<std::pair<int, uint32_t>> queuedLog;
};
std::mutex g_mutex;
std::vector<std::unique_ptr<Card>> g_cards;

Card* card(int index)
{
    return index >= 0 && size_t(index) < g_cards.size() ? g_cards[size_t(index)].get() : nullptr;
}

void signal(Card* c)
{
    uint64_t one = 1;
    if (write(c->fd, &one, sizeof one) < 0) {
    }
}
void drain(Card* c)
{
    uint64_t value;
    if (read(c->fd, &value, sizeof value) < 0) {
    }
}
const uint32_t kMagic = 0x53495853; // "SXIS" in front of a compiled sequence
} // namespace

FAKE_API void fake_sxpf_reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& c : g_cards)
        close(c->fd);
    g_cards.clear();
}

FAKE_API int fake_sxpf_add_card(uint32_t bufferSize, uint32_t fwDate, uint32_t fwVersion, uint32_t capabilities,
    uint32_t numBuffers, uint32_t bandwidth)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = std::make_unique<Card>();
    const uint32_t props[6] = {bufferSize, fwDate, fwVersion, capabilities, numBuffers, bandwidth};
    std::memcpy(c->props, props, sizeof props);
    c->slots.assign(numBuffers, std::vector<uint8_t>(bufferSize));
    c->owners.assign(numBuffers, nullptr);
    c->fd = eventfd(0, EFD_NONBLOCK | EFD_SEMAPHORE);
    g_cards.push_back(std::move(c));
    return int(g_cards.size()) - 1;
}

#define WITH_CARD(index)                         \
    std::lock_guard<std::mutex> lock(g_mutex); \
    Card* c = card(index);                       \
    if (!c)                                      \
        return

FAKE_API void fake_sxpf_fail_open(int index, int fail) { WITH_CARD(index); c->failOpen = fail; }
FAKE_API void fake_sxpf_fail_properties(int index, int fail) { WITH_CARD(index); c->failProps = fail; }
FAKE_API void fake_sxpf_set_adapter(int index, int port, int type, int version)
{
    WITH_CARD(index);
    if (port >= 0 && port < 4)
        c->adapters[port] = Adapter{type, version};
}
FAKE_API void fake_sxpf_set_ticks(int index, uint64_t ticks) { WITH_CARD(index); c->ticks = ticks; }
FAKE_API void fake_sxpf_fail_time(int index, int fail) { WITH_CARD(index); c->failTime = fail; }
FAKE_API void fake_sxpf_fail_events(int index, int fail) { WITH_CARD(index); c->failEvents = fail; if (fail) signal(c); }
FAKE_API void fake_sxpf_push_event(int index, uint32_t type, uint32_t data)
{
    WITH_CARD(index);
    c->events.push_back(Event{type, data, {0, 0}});
    signal(c);
}
FAKE_API int fake_sxpf_put_frame(int index, int slot, const void* data, uint32_t size)
{
    WITH_CARD(index) -1;
    if (slot < 0 || size_t(slot) >= c->slots.size() || size > c->slots[size_t(slot)].size())
        return -1;
    std::memcpy(c->slots[size_t(slot)].data(), data, size);
    c->events.push_back(Event{1, uint32_t(slot) << 24, {0, 0}});
    signal(c);
    return 0;
}
FAKE_API void fake_sxpf_requeue(int index, int on) { WITH_CARD(index); c->requeue = on; }
FAKE_API int fake_sxpf_released_count(int index) { WITH_CARD(index) -1; return c->released; }
FAKE_API uint32_t fake_sxpf_stream_mask(int index) { WITH_CARD(index) 0; return c->streamMask; }
FAKE_API int fake_sxpf_register_writes(int index) { WITH_CARD(index) -1; return c->registerWrites; }
FAKE_API double fake_sxpf_pixel_clock(int index, int port) { WITH_CARD(index) -1; return port >= 0 && port < 4 ? c->pixelClock[port] : -1; }
FAKE_API void fake_sxpf_alloc_limit(int index, int limit) { WITH_CARD(index); c->allocLimit = limit; }
FAKE_API uint32_t fake_sxpf_alloc_value(int index) { WITH_CARD(index) 0; return c->allocValue; }
FAKE_API void fake_sxpf_fail_release(int index, int fail) { WITH_CARD(index); c->failRelease = fail; }
FAKE_API int fake_sxpf_queued_count(int index) { WITH_CARD(index) -1; return int(c->queuedLog.size()); }
FAKE_API int fake_sxpf_queued(int index, int n, int* slot, uint32_t* sizeWord)
{
    WITH_CARD(index) -1;
    if (n < 0 || size_t(n) >= c->queuedLog.size())
        return -1;
    *slot = c->queuedLog[size_t(n)].first;
    *sizeWord = c->queuedLog[size_t(n)].second;
    return 0;
}
FAKE_API const uint8_t* fake_sxpf_slot_data(int index, int slot)
{
    WITH_CARD(index) nullptr;
    return slot >= 0 && size_t(slot) < c->slots.size() ? c->slots[size_t(slot)].data() : nullptr;
}
FAKE_API int fake_sxpf_open_count()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (auto& c : g_cards)
        n += c->openCount;
    return n;
}

// --- the kit's entry points ---

FAKE_API int sxpf_get_num_cards()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(g_cards.size());
}

FAKE_API sxpf_instance_s* sxpf_open(int index)
{
    WITH_CARD(index) nullptr;
    if (c->failOpen)
        return nullptr;
    ++c->openCount;
    return new sxpf_instance_s{index};
}

FAKE_API void sxpf_close(sxpf_instance_s* pf)
{
    if (!pf)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (Card* c = card(pf->card)) {
            --c->openCount;
            for (auto& owner : c->owners)
                if (owner == pf)
                    owner = nullptr;
        }
    }
    delete pf;
}

FAKE_API int sxpf_get_card_properties(sxpf_instance_s* pf, uint32_t* props)
{
    WITH_CARD(pf->card) -1;
    if (c->failProps)
        return -1;
    std::memcpy(props, c->props, sizeof c->props);
    return 0;
}

FAKE_API int sxpf_write_register(sxpf_instance_s* pf, uint32_t /*reg*/, uint32_t /*value*/)
{
    WITH_CARD(pf->card) -1;
    ++c->registerWrites;
    return 0;
}

FAKE_API int sxpf_i2c_xfer(sxpf_instance_s* pf, int port, uint8_t address, const uint8_t* wbuf, uint32_t wbytes,
    uint8_t* rbuf, uint32_t rbytes)
{
    WITH_CARD(pf->card) -1;
    if (port < 0 || port > 3 || address != 0x84 || wbytes != 2 || wbytes > 32 || rbytes > 32 || rbytes < 1)
        return -1;
    const int reg = wbuf[0] | (wbuf[1] << 8);
    const int value = reg == 11 ? c->adapters[port].type : reg == 267 ? c->adapters[port].version : -1;
    if (value < 0)
        return -1;
    rbuf[0] = uint8_t(value);
    return 0;
}

static int startStream(sxpf_instance_s* pf, uint32_t mask, bool playback)
{
    WITH_CARD(pf->card) -1;
    const uint32_t capability = playback ? 2u : 1u;
    if (!(c->props[3] & capability) || mask < 4 || mask > 32)
        return -1;
    c->streamMask = mask;
    return 0;
}
FAKE_API int sxpf_start_record(sxpf_instance_s* pf, uint32_t mask) { return startStream(pf, mask, false); }
FAKE_API int sxpf_start_playback(sxpf_instance_s* pf, uint32_t mask) { return startStream(pf, mask, true); }
FAKE_API int sxpf_stop(sxpf_instance_s* pf, uint32_t /*mask*/)
{
    WITH_CARD(pf->card) -1;
    c->streamMask = 0;
    return 0;
}

FAKE_API int sxpf_get_device_fd(sxpf_instance_s* pf)
{
    WITH_CARD(pf->card) -1;
    return c->fd;
}

FAKE_API int sxpf_read_event(sxpf_instance_s* pf, Event* events, int maxEvents)
{
    WITH_CARD(pf->card) -1;
    if (c->failEvents) {
        drain(c);
        return -1;
    }
    int n = 0;
    while (n < maxEvents && !c->events.empty()) {
        events[n++] = c->events.front();
        c->events.pop_front();
        drain(c);
    }
    return n;
}

FAKE_API int sxpf_get_timestamp(sxpf_instance_s* pf, uint64_t* ticks)
{
    WITH_CARD(pf->card) -1;
    if (c->failTime)
        return -1;
    *ticks = c->ticks;
    return 0;
}

FAKE_API int sxpf_set_pixel_clock(sxpf_instance_s* pf, int port, double frequency, double startup)
{
    WITH_CARD(pf->card) -1;
    if (port < 0 || port > 3 || startup != 100000000.0 || frequency < 10e6 || frequency > 160e6)
        return -2; // out of range
    c->pixelClock[port] = frequency;
    return 0;
}

typedef void (*LogFn)(const char*, void*);

FAKE_API uint8_t* sxpf_load_init_sequence(const char* path, uint32_t* size, LogFn log, void* user)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const std::string first = body.substr(0, body.find('\n'));
    if (!in || first.rfind("#!", 0) != 0 || first.find("sxproframe-init-sequence") == std::string::npos
        || first.find("version=1.0") == std::string::npos || body.find("[event-list]") == std::string::npos) {
        log((std::string("cannot compile ") + path).c_str(), user);
        return nullptr;
    }
    log((std::string("compiled ") + path).c_str(), user);
    *size = uint32_t(4 + body.size());
    uint8_t* out = new uint8_t[*size];
    std::memcpy(out, &kMagic, 4);
    std::memcpy(out + 4, body.data(), body.size());
    return out;
}

FAKE_API void sxpf_free_init_sequence(uint8_t* sequence) { delete[] sequence; }

FAKE_API int sxpf_decode_init_sequence(const uint8_t* sequence, uint32_t size, char* text, uint32_t textSize,
    LogFn /*log*/, void* /*user*/)
{
    uint32_t magic = 0;
    if (!sequence || size < 4 || (std::memcpy(&magic, sequence, 4), magic != kMagic) || size - 4 >= textSize)
        return -1;
    std::memcpy(text, sequence + 4, size - 4);
    text[size - 4] = 0;
    return 0;
}

// Runs the lines "N = name" of [event-list] whose N is the event number:
// one log line per sequence sent; an event without a sequence fails.
FAKE_API int sxpf_send_init_sequence(sxpf_instance_s* pf, const uint8_t* sequence, uint32_t size, int port,
    int eventNumber, LogFn log, void* user)
{
    uint32_t magic = 0;
    if (!pf || size < 4 || (std::memcpy(&magic, sequence, 4), magic != kMagic))
        return -1;
    std::istringstream in(std::string(reinterpret_cast<const char*>(sequence) + 4, size - 4));
    std::string line;
    bool inList = false;
    int sent = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inList = line.rfind("[event-list]", 0) == 0;
            continue;
        }
        int number = -1;
        char name[128] = {};
        if (inList && std::sscanf(line.c_str(), " %d = %127s", &number, name) == 2 && number == eventNumber) {
            char text[256];
            std::snprintf(text, sizeof text, "port %d: sent sequence %s", port, name);
            log(text, user);
            ++sent;
        }
    }
    if (!sent) {
        log("no sequence for this event", user);
        return -1;
    }
    return sent;
}

FAKE_API void* sxpf_get_frame_ptr(sxpf_instance_s* pf, int slot)
{
    WITH_CARD(pf->card) nullptr;
    if (slot < 0 || size_t(slot) >= c->slots.size())
        return nullptr;
    return c->slots[size_t(slot)].data();
}

// Reserves the first slot no open instance holds; fails on a card without
// playback, past the reservation limit and when every slot is held.
FAKE_API int sxpf_alloc_playback_frame(sxpf_instance_s* pf, uint32_t* slot, uint32_t value)
{
    WITH_CARD(pf->card) -1;
    if (!(c->props[3] & 2u) || c->allocLimit == 0)
        return -3;
    for (size_t i = 0; i < c->owners.size(); ++i)
        if (!c->owners[i]) {
            c->owners[i] = pf;
            if (c->allocLimit > 0)
                --c->allocLimit;
            c->allocValue = value;
            *slot = uint32_t(i);
            return 0;
        }
    return -4;
}

// Capture hands a slot back (size word 0); playback queues the slot for
// sending. Every call is kept (the last 4096) for the tests to read.
FAKE_API int sxpf_release_frame(sxpf_instance_s* pf, int slot, uint32_t sizeWord)
{
    WITH_CARD(pf->card) -1;
    if (slot < 0 || size_t(slot) >= c->slots.size())
        return -1;
    if (c->failRelease)
        return -5;
    ++c->released;
    c->queuedLog.emplace_back(slot, sizeWord);
    if (c->queuedLog.size() > 4096)
        c->queuedLog.pop_front();
    if (c->requeue) {
        c->events.push_back(Event{1, uint32_t(slot) << 24, {0, 0}});
        signal(c);
    }
    return 0;
}

