// Simulated Kelo USB interfaces behind the kyusb transport table. Transfers
// submitted by the driver are queued here and completed, with their
// callbacks, inside the event-handling call on the caller's thread (the
// driver's USB event thread or its closing thread), as libusb does.
#include "fakekelo.h"

#include "kykeloflash.h"
#include "kykelorecord.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace KyKelo;

namespace {

int64_t hostUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

struct CanState
{
    bool open = false, busOn = false, fd = false;
    Record parts[3];
    int partsHave = 0;
};

struct LinState
{
    bool open = false, busOn = false, master = false;
    bool hasResponse[64] = {};
    uint8_t response[64][8] = {};
    uint8_t responseLength[64] = {};
};

struct Late
{
    int64_t dueUs;
    Record record;
};

struct Device
{
    uint16_t vendor = UsbVendorId, product = ProductTetrado;
    uint32_t serial = 1000, serial2 = 2000, fw = 0x10024;
    int can = 4, lin = 2;
    uint16_t clockKHz = 40000;
    int maxOut = 31, clockMs = 10;
    double driftPpm = 0;
    bool plugged = true;
    int handles = 0;
    int64_t epochUs = hostUs();
    CanState canCh[8];
    LinState linCh[4];
    bool clockOn = false;
    int64_t nextClockUs = 0;
    int clockRecords = 0;
    std::deque<Record> in;
    std::deque<Late> late;
    libusb_transfer* inXfer = nullptr;
    libusb_transfer* intXfer = nullptr;
    std::vector<libusb_transfer*> stalled;
    std::map<std::string, int> faults;
    std::map<int, int> commandCount;
    std::map<int, Record> lastCommand;
    int outTransfers = 0, outRecords = 0;
    int framesDelivered = 0;
    int64_t busFreeUs = 0;
    // Flash: 64 program pages (regions 3 and 4) then the parameter page.
    std::vector<uint8_t> flash;
    uint8_t pageBuffer[4096] = {};
    int readPage = -1;
    bool programming = false;
    std::string flashFile;

    int fault(const char* name) const
    {
        auto it = faults.find(name);
        return it == faults.end() ? -1 : it->second;
    }
    uint8_t ticksPerUs() const { return uint8_t(std::max(1, clockKHz / 1000)); }
    int64_t deviceUs() const { return int64_t(double(hostUs() - epochUs) * (1.0 + driftPpm * 1e-6)); }
    uint64_t ticks() const { return uint64_t(deviceUs()) * ticksPerUs(); }
};

struct Handle
{
    Device* device;
};

struct Completion
{
    libusb_transfer* transfer;
    libusb_transfer_status status;
};

std::mutex g_mutex;
std::condition_variable g_cv;
std::timed_mutex g_eventLock;
std::vector<Device*> g_slots; // never freed: the driver may hold pointers
std::deque<Completion> g_done;
bool g_loaded = false;
int g_contexts = 0; // initialised and not yet exited

void loadFlash(Device* d);

void parseConfig(const std::string& text)
{
    for (Device* d : g_slots)
        d->plugged = false; // every earlier interface leaves the bus
    g_slots.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != "device")
            continue;
        Device* d = new Device;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = word.substr(0, eq);
            const long long v = std::strtoll(word.c_str() + eq + 1, nullptr, 0);
            if (key == "product") d->product = uint16_t(v);
            else if (key == "vendor") d->vendor = uint16_t(v);
            else if (key == "serial") d->serial = uint32_t(v);
            else if (key == "fw") d->fw = uint32_t(v);
            else if (key == "can") d->can = int(std::min(8LL, v));
            else if (key == "lin") d->lin = int(std::min(4LL, v));
            else if (key == "clock") d->clockKHz = uint16_t(v);
            else if (key == "maxout") d->maxOut = int(v);
            else if (key == "clockms") d->clockMs = int(v);
            else if (key == "serial2") d->serial2 = uint32_t(v);
            else if (key == "driftppm") d->driftPpm = double(std::strtod(word.c_str() + eq + 1, nullptr));
            else d->faults[key] = int(v);
        }
        if (const char* path = std::getenv("PELKORA_KELO_FAKE_FLASH")) {
            d->flashFile = path;
            if (!g_slots.empty())
                d->flashFile += "." + std::to_string(g_slots.size());
        }
        loadFlash(d);
        g_slots.push_back(d);
    }
}

void ensureLoaded()
{
    if (g_loaded)
        return;
    g_loaded = true;
    std::string text = "device\n";
    if (const char* path = std::getenv("PELKORA_KELO_FAKE_CONFIG")) {
        std::ifstream f(path);
        if (f) {
            std::stringstream s;
            s << f.rdbuf();
            text = s.str();
        }
    }
    parseConfig(text);
}

Device* slot(int i)
{
    ensureLoaded();
    return i >= 0 && i < int(g_slots.size()) ? g_slots[size_t(i)] : nullptr;
}

constexpr int FlashPages = 65; // 64 program pages and the parameter page
constexpr int FlashPageSize = 4096;

// Page index of a region and 16-bit address: 0-63 program, 64 parameters,
// -1 anything else.
int flashIndex(uint16_t region, uint16_t address)
{
    if ((region == 3 || region == 4) && address % 2048 == 0)
        return (region - 3) * 32 + address / 2048;
    if (region == KyKeloFlash::ParameterRegion && address == KyKeloFlash::ParameterAddress)
        return 64;
    return -1;
}

// Seeds the flash: program pages erased, the parameter page holding the
// serial numbers of the configuration and a fixed pattern elsewhere.
void seedFlash(Device* d)
{
    d->flash.assign(size_t(FlashPages) * FlashPageSize, 0xFF);
    uint8_t* p = d->flash.data() + size_t(64) * FlashPageSize;
    for (int i = 0; i < FlashPageSize; ++i)
        p[i] = uint8_t(0xA0 + i * 7);
    auto value = [p](int k, uint16_t v) {
        p[4 * k] = uint8_t(v);
        p[4 * k + 1] = uint8_t(v >> 8);
    };
    value(0, uint16_t(d->serial));
    value(1, uint16_t(d->serial >> 16));
    value(2, uint16_t(d->serial2));
    value(3, uint16_t(d->serial2 >> 16));
    char text[16];
    std::snprintf(text, sizeof text, "%010u", d->serial);
    value(4, 10);
    for (int k = 0; k < 10; ++k)
        value(5 + k, uint16_t(int16_t(int8_t(text[k]))));
}

void loadFlash(Device* d)
{
    seedFlash(d);
    if (d->flashFile.empty())
        return;
    std::ifstream f(d->flashFile, std::ios::binary);
    if (f)
        f.read(reinterpret_cast<char*>(d->flash.data()), std::streamsize(d->flash.size()));
}

void saveFlashPage(Device* d, int index)
{
    if (d->flashFile.empty())
        return;
    std::fstream f(d->flashFile, std::ios::binary | std::ios::in | std::ios::out);
    if (!f) {
        std::ofstream create(d->flashFile, std::ios::binary);
        create.write(reinterpret_cast<const char*>(d->flash.data()), std::streamsize(d->flash.size()));
        return;
    }
    f.seekp(std::streamoff(index) * FlashPageSize);
    f.write(reinterpret_cast<const char*>(d->flash.data()) + size_t(index) * FlashPageSize, FlashPageSize);
}

void push(Device* d, const Record& r)
{
    d->in.push_back(r);
}

void reply(Device* d, const Record& cmd, Record r)
{
    r.b[0] = Reply;
    r.b[1] = cmd.b[1];
    r.b[2] = cmd.b[0];
    if (d->fault("noreply") == cmd.b[0])
        return;
    if (d->fault("latereply") == cmd.b[0]) {
        d->late.push_back({hostUs() + int64_t(std::max(0, d->fault("latems"))) * 1000, r});
        return;
    }
    push(d, r);
}

void putTicks(Record& r, int lowAt, int highAt, uint64_t ticks)
{
    r.put32(lowAt, uint32_t(ticks));
    if (highAt >= 0)
        r.put32(highAt, uint32_t(ticks >> 32));
}

void deliverCan(Device* d, int ch, uint8_t tid, uint32_t id, uint8_t flags, int length, const uint8_t* data)
{
    CanState& c = d->canCh[ch];
    const uint64_t ticks = d->ticks();
    // "frameus"=n: each frame holds the bus n microseconds; its records are
    // sent when it left the bus, so a receiver sees a bus's frame rate.
    const int frameUs = d->fault("frameus");
    int64_t dueUs = 0;
    if (frameUs > 0) {
        dueUs = std::max(hostUs(), d->busFreeUs) + frameUs;
        d->busFreeUs = dueUs;
    }
    auto toHost = [d, dueUs](const Record& r) {
        if (dueUs > 0)
            d->late.push_back({dueUs, r});
        else
            push(d, r);
    };
    // A controller off the bus sends nothing and acknowledges nothing.
    if (!c.open || !c.busOn)
        return;
    const int peer = ch ^ 1;
    const bool failed = d->fault("failtx") > 0;
    if (d->fault("noack") <= 0) {
        Record ack = command(TxAck);
        ack.b[2] = tid;
        ack.b[3] = failed ? 0x20 : 0;
        putTicks(ack, 8, 14, ticks);
        ack.b[13] = uint8_t(ch);
        toHost(ack);
    }
    if (failed || peer >= d->can || !d->canCh[peer].open || !d->canCh[peer].busOn)
        return;
    // "corruptframe"=n: the n-th frame received (from 1) has data byte 3
    // changed; "errorframe"=n: the n-th arrives flagged as an error frame.
    const int number = ++d->framesDelivered;
    uint8_t copy[64] = {};
    // A remote request carries its DLC and no data bytes.
    if (!(flags & RecRemote))
        std::memcpy(copy, data, size_t(std::min(length, 64)));
    data = copy;
    if (d->fault("corruptframe") == number)
        copy[3] ^= 0xFF;
    if (d->fault("errorframe") == number)
        flags |= RecError;
    if (!(flags & RecFd)) {
        Record r = command(RxClassic);
        r.b[3] = flags;
        r.put32(4, id);
        putTicks(r, 8, 22, ticks);
        std::memcpy(r.b + 12, data, size_t(std::min(length, 8)));
        r.b[20] = uint8_t(length);
        r.b[21] = uint8_t(peer);
        toHost(r);
        return;
    }
    Record p1 = command(RxFd1);
    p1.b[3] = flags;
    p1.put32(4, id);
    putTicks(p1, 8, -1, ticks);
    std::memcpy(p1.b + 12, data, size_t(std::min(length, 18)));
    p1.b[30] = uint8_t(length);
    p1.b[31] = uint8_t(peer);
    toHost(p1);
    if (length <= 18)
        return;
    Record p2 = command(RxFd2);
    p2.b[3] = uint8_t(peer);
    std::memcpy(p2.b + 4, data + 18, size_t(std::min(length, 46) - 18));
    toHost(p2);
    if (length <= 46)
        return;
    Record p3 = command(RxFd3);
    p3.b[3] = uint8_t(peer);
    std::memcpy(p3.b + 4, data + 46, size_t(length - 46));
    toHost(p3);
}

Record linFrame(Device* d, int ch, uint8_t id, const uint8_t* data, int length, uint64_t ticks)
{
    Record f = command(LinFrame);
    uint8_t pid = linProtectedId(id);
    if (d->fault("badparity") > 0)
        pid ^= 0x40; // the checksum still matches what is on the wire
    uint8_t sum = linEnhancedChecksum(pid, data, length);
    if (d->fault("badchecksum") > 0)
        sum ^= 0x01;
    f.b[4] = pid;
    f.b[5] = sum;
    f.put64(14, ticks);
    std::memcpy(f.b + 22, data, size_t(length));
    f.b[30] = uint8_t(length);
    f.b[31] = uint8_t(ch);
    return f;
}

void linTransmit(Device* d, const Record& cmd)
{
    const int ch = cmd.b[9];
    if (ch >= d->lin)
        return;
    // A LIN controller off the bus sends nothing and reports nothing done.
    if (!d->linCh[ch].open || !d->linCh[ch].busOn)
        return;
    const int peer = ch ^ 1;
    const uint8_t id = cmd.b[2] & 0x3F;
    const uint64_t ticks = d->ticks();
    const bool peerUp = peer < d->lin && d->linCh[peer].open && d->linCh[peer].busOn;
    if (cmd.b[3] == 0) {
        const int n = std::min<int>(cmd.b[8], 8);
        if (peerUp)
            push(d, linFrame(d, peer, id, cmd.b + 10, n, ticks));
    } else if (peerUp && d->linCh[peer].hasResponse[id]) {
        // The slave's stored response completes the header: both ends see it.
        const LinState& s = d->linCh[peer];
        push(d, linFrame(d, ch, id, s.response[id], s.responseLength[id], ticks));
        push(d, linFrame(d, peer, id, s.response[id], s.responseLength[id], ticks));
    }
    if (d->fault("nolindone") > 0)
        return;
    Record done = command(LinTxDone);
    done.put64(12, ticks);
    done.b[20] = uint8_t(ch);
    push(d, done);
}

void firmware(Device* d, const Record& cmd)
{
    const uint8_t type = cmd.b[0];
    d->commandCount[type] += 1;
    d->lastCommand[type] = cmd;
    Record r;
    switch (type) {
    case TxClassic: {
        const int ch = cmd.b[11];
        if (ch < d->can)
            deliverCan(d, ch, cmd.b[1], cmd.get32(2), uint8_t(cmd.get32(6)), cmd.b[10], cmd.b + 12);
        return;
    }
    case TxFd1:
    case TxFd2:
    case TxFd3: {
        const int ch = type == TxFd1 ? cmd.b[11] : cmd.b[3];
        if (ch >= d->can)
            return;
        CanState& c = d->canCh[ch];
        const int part = type - TxFd1;
        if (part != c.partsHave) {
            c.partsHave = 0; // out of order: dropped
            return;
        }
        c.parts[part] = cmd;
        c.partsHave = part + 1;
        const int length = c.parts[0].b[10];
        const int need = length > 48 ? 3 : length > 20 ? 2 : 1;
        if (c.partsHave < need)
            return;
        uint8_t data[64] = {};
        std::memcpy(data, c.parts[0].b + 12, 20);
        if (need >= 2)
            std::memcpy(data + 20, c.parts[1].b + 4, 28);
        if (need == 3)
            std::memcpy(data + 48, c.parts[2].b + 4, 16);
        c.partsHave = 0;
        deliverCan(d, ch, c.parts[0].b[1], c.parts[0].get32(2), uint8_t(c.parts[0].get32(6)), std::min(length, 64),
                   data);
        return;
    }
    case CmdReset:
        for (CanState& c : d->canCh)
            c = CanState();
        for (LinState& l : d->linCh)
            l = LinState();
        break;
    case CmdDeviceInfo: {
        DeviceInfo info;
        info.capabilities = 0x3;
        info.firmwareVersion = d->fw;
        info.serialNumber = d->serial;
        info.canChannels = d->can;
        info.linChannels = d->lin;
        info.clockKHz = d->clockKHz;
        r = deviceInfoReply(info);
        break;
    }
    case CmdCanOpen:
        if (cmd.b[2] < d->can) {
            d->canCh[cmd.b[2]].open = true;
            d->canCh[cmd.b[2]].fd = cmd.b[4] != 0;
        }
        r.put64(4, uint64_t(d->deviceUs()));
        r.put16(12, uint16_t(d->maxOut));
        r.b[14] = d->ticksPerUs();
        break;
    case CmdCanClose:
        if (cmd.b[2] < d->can)
            d->canCh[cmd.b[2]] = CanState();
        break;
    case CmdCanBusOn:
    case CmdCanBusOff:
        if (cmd.b[2] < d->can)
            d->canCh[cmd.b[2]].busOn = type == CmdCanBusOn;
        break;
    case CmdReadClock:
        r.put64(4, d->ticks());
        r.b[17] = d->ticksPerUs();
        break;
    case CmdStartClock:
        d->clockOn = true;
        d->nextClockUs = hostUs() + int64_t(d->clockMs) * 1000;
        break;
    case CmdStopClock:
        d->clockOn = false;
        break;
    case CmdLinOpen:
        if (cmd.b[2] < d->lin) {
            d->linCh[cmd.b[2]] = LinState();
            d->linCh[cmd.b[2]].open = true;
            d->linCh[cmd.b[2]].master = cmd.b[4] != 0;
        }
        break;
    case CmdLinClose:
        if (cmd.b[2] < d->lin)
            d->linCh[cmd.b[2]] = LinState();
        break;
    case CmdLinBusOn:
    case CmdLinBusOff:
        if (cmd.b[2] < d->lin)
            d->linCh[cmd.b[2]].busOn = type == CmdLinBusOn;
        break;
    case CmdLinResponse:
        if (cmd.b[9] < d->lin) {
            LinState& l = d->linCh[cmd.b[9]];
            const int id = cmd.b[2] & 0x3F;
            l.hasResponse[id] = true;
            l.responseLength[id] = uint8_t(std::min<int>(cmd.b[8], 8));
            std::memcpy(l.response[id], cmd.b + 10, 8);
        }
        break;
    case CmdLinClearResponse:
        if (cmd.b[2] < d->lin)
            d->linCh[cmd.b[2]].hasResponse[cmd.b[3] & 0x3F] = false;
        break;
    case CmdLinClearAll:
        if (cmd.b[2] < d->lin)
            std::fill(std::begin(d->linCh[cmd.b[2]].hasResponse), std::end(d->linCh[cmd.b[2]].hasResponse), false);
        break;
    case CmdLinMasterTx:
        reply(d, cmd, r);
        linTransmit(d, cmd);
        return;
    case CmdStartFirmware:
        if (cmd.get16(2) != KyKeloFlash::StartCode)
            return; // the firmware ignores a wrong code
        d->programming = true;
        break;
    case CmdEraseFlashPage: {
        const int index = flashIndex(cmd.get16(2), cmd.get16(4));
        if (d->fault("noreply") == type)
            return; // erase never done
        if (d->programming && index >= 0) {
            std::memset(d->flash.data() + size_t(index) * FlashPageSize, 0xFF, FlashPageSize);
            saveFlashPage(d, index);
        }
        break;
    }
    case CmdWritePageChunk: {
        const int offset = cmd.get16(2);
        if (offset < FlashPageSize)
            std::memcpy(d->pageBuffer + offset, cmd.b + 4, size_t(std::min(28, FlashPageSize - offset)));
        break;
    }
    case CmdWriteFlashPage: {
        const int index = flashIndex(cmd.get16(2), cmd.get16(4));
        if (d->fault("noreply") == type)
            return;
        if (d->programming && index >= 0) {
            // Flash bits only go from 1 to 0: programming ANDs.
            uint8_t* page = d->flash.data() + size_t(index) * FlashPageSize;
            for (int i = 0; i < FlashPageSize; ++i)
                page[i] &= d->pageBuffer[i];
            saveFlashPage(d, index);
        }
        break;
    }
    case CmdReadFlashPage:
        d->readPage = flashIndex(cmd.get16(2), cmd.get16(4));
        break;
    case FlashChunk: {
        // "unplugread"=index: the interface is pulled while that page is read back.
        if (d->readPage >= 0 && d->fault("unplugread") == d->readPage) {
            d->plugged = false;
            return;
        }
        Record chunk = command(FlashChunk);
        const int offset = cmd.get16(2);
        if (d->readPage >= 0 && offset < FlashPageSize) {
            const uint8_t* page = d->flash.data() + size_t(d->readPage) * FlashPageSize;
            std::memcpy(chunk.b + 2, page + offset, size_t(std::min(30, FlashPageSize - offset)));
            // "corruptread": that page reads back with its byte 100 changed.
            if (d->fault("corruptread") == d->readPage && offset <= 100 && 100 < offset + 30)
                chunk.b[2 + 100 - offset] ^= 0x5A;
        }
        if (d->fault("noreply") == type)
            return;
        push(d, chunk);
        return;
    }
    case CmdFinishFirmware:
        if (d->fault("noreply") == type)
            return;
        d->programming = false;
        if (cmd.get16(2) == KyKeloFlash::FirmwareCompletionCode)
            d->clockOn = false; // the interface restarts
        break;
    default:
        break; // bit timing, driver mode, LIN bit rate and restart, flash
    }
    reply(d, cmd, r);
}

Device* deviceOf(libusb_transfer* t)
{
    return t && t->dev_handle ? reinterpret_cast<Handle*>(t->dev_handle)->device : nullptr;
}

// Under g_mutex: moves every transfer that can finish now to g_done.
void collect()
{
    const int64_t now = hostUs();
    for (Device* d : g_slots) {
        for (auto it = d->late.begin(); it != d->late.end();) {
            if (it->dueUs <= now) {
                d->in.push_back(it->record);
                it = d->late.erase(it);
            } else {
                ++it;
            }
        }
        const bool noDevice = !d->plugged || d->fault("nodevice") > 0;
        if (d->inXfer && (noDevice || !d->in.empty())) {
            libusb_transfer* t = d->inXfer;
            d->inXfer = nullptr;
            if (noDevice) {
                t->actual_length = 0;
                g_done.push_back({t, LIBUSB_TRANSFER_NO_DEVICE});
            } else {
                int n = 0;
                while (!d->in.empty() && n + RecordSize <= t->length) {
                    std::memcpy(t->buffer + n, d->in.front().b, RecordSize);
                    d->in.pop_front();
                    n += RecordSize;
                }
                t->actual_length = n;
                g_done.push_back({t, LIBUSB_TRANSFER_COMPLETED});
            }
        }
        if (d->intXfer && (noDevice || (d->clockOn && now >= d->nextClockUs))) {
            libusb_transfer* t = d->intXfer;
            d->intXfer = nullptr;
            if (noDevice) {
                g_done.push_back({t, LIBUSB_TRANSFER_NO_DEVICE});
            } else {
                uint8_t c[16] = {};
                c[0] = ClockRecordMarker;
                const uint64_t ticks = d->ticks();
                for (int i = 0; i < 8; ++i)
                    c[6 + i] = uint8_t(ticks >> (8 * i));
                c[14] = d->ticksPerUs();
                c[15] = uint8_t(std::max(0, d->fault("overflows")));
                std::memcpy(t->buffer, c, size_t(std::min(16, t->length)));
                t->actual_length = std::min(16, t->length);
                d->nextClockUs = now + int64_t(d->clockMs) * 1000;
                d->clockRecords += 1;
                g_done.push_back({t, LIBUSB_TRANSFER_COMPLETED});
            }
        }
        if (noDevice) {
            for (libusb_transfer* t : d->stalled)
                g_done.push_back({t, LIBUSB_TRANSFER_NO_DEVICE});
            d->stalled.clear();
        }
    }
}

} // namespace

// ---- transport backend ----------------------------------------------------

EXPORT int kyusb_backend_init(libusb_context** context)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    static int token;
    *context = reinterpret_cast<libusb_context*>(&token);
    g_contexts += 1;
    return 0;
}

EXPORT void kyusb_backend_exit(libusb_context*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_contexts -= 1;
}

EXPORT ssize_t kyusb_backend_get_device_list(libusb_context*, libusb_device*** list)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    std::vector<Device*> present;
    for (Device* d : g_slots)
        if (d->plugged)
            present.push_back(d);
    auto** out = static_cast<libusb_device**>(std::calloc(present.size() + 1, sizeof(libusb_device*)));
    for (size_t i = 0; i < present.size(); ++i)
        out[i] = reinterpret_cast<libusb_device*>(present[i]);
    *list = out;
    return ssize_t(present.size());
}

EXPORT void kyusb_backend_free_device_list(libusb_device** list, int)
{
    std::free(list);
}

EXPORT libusb_device* kyusb_backend_ref_device(libusb_device* device)
{
    return device;
}

EXPORT void kyusb_backend_unref_device(libusb_device*) {}

EXPORT int kyusb_backend_get_device_descriptor(libusb_device* device, libusb_device_descriptor* desc)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const Device* d = reinterpret_cast<Device*>(device);
    std::memset(desc, 0, sizeof(*desc));
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = d->vendor;
    desc->idProduct = d->product;
    desc->bNumConfigurations = 1;
    return 0;
}

EXPORT int kyusb_backend_get_config_descriptor(libusb_device* device, uint8_t, libusb_config_descriptor** config)
{
    const Device* d = reinterpret_cast<Device*>(device);
    if (!d->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    auto* c = static_cast<libusb_config_descriptor*>(std::calloc(1, sizeof(libusb_config_descriptor)));
    auto* ifaces = static_cast<libusb_interface*>(std::calloc(2, sizeof(libusb_interface)));
    auto* alts = static_cast<libusb_interface_descriptor*>(std::calloc(2, sizeof(libusb_interface_descriptor)));
    auto* eps = static_cast<libusb_endpoint_descriptor*>(std::calloc(3, sizeof(libusb_endpoint_descriptor)));
    eps[0].bEndpointAddress = 0x81;
    eps[0].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    eps[0].wMaxPacketSize = 512;
    eps[1].bEndpointAddress = 0x02;
    eps[1].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    eps[1].wMaxPacketSize = 512;
    eps[2].bEndpointAddress = 0x83;
    eps[2].bmAttributes = LIBUSB_TRANSFER_TYPE_INTERRUPT;
    eps[2].wMaxPacketSize = 16;
    alts[0].bInterfaceNumber = 0;
    alts[0].bNumEndpoints = 2;
    alts[0].endpoint = eps;
    alts[1].bInterfaceNumber = 1;
    alts[1].bNumEndpoints = 1;
    alts[1].endpoint = eps + 2;
    ifaces[0].altsetting = alts;
    ifaces[0].num_altsetting = 1;
    ifaces[1].altsetting = alts + 1;
    ifaces[1].num_altsetting = 1;
    c->bNumInterfaces = 2;
    c->interface = ifaces;
    *config = c;
    return 0;
}

EXPORT void kyusb_backend_free_config_descriptor(libusb_config_descriptor* c)
{
    if (!c)
        return;
    std::free(const_cast<libusb_endpoint_descriptor*>(c->interface[0].altsetting[0].endpoint));
    std::free(const_cast<libusb_interface_descriptor*>(c->interface[0].altsetting));
    std::free(const_cast<libusb_interface*>(c->interface));
    std::free(c);
}

EXPORT int kyusb_backend_open(libusb_device* device, libusb_device_handle** handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = reinterpret_cast<Device*>(device);
    if (!d->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    d->handles += 1;
    *handle = reinterpret_cast<libusb_device_handle*>(new Handle{d});
    return 0;
}

EXPORT void kyusb_backend_close(libusb_device_handle* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* h = reinterpret_cast<Handle*>(handle);
    h->device->handles -= 1;
    delete h;
}

EXPORT int kyusb_backend_claim_interface(libusb_device_handle* handle, int)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return reinterpret_cast<Handle*>(handle)->device->plugged ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

EXPORT int kyusb_backend_release_interface(libusb_device_handle*, int)
{
    return 0;
}

EXPORT libusb_transfer* kyusb_backend_alloc_transfer(int)
{
    return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

EXPORT void kyusb_backend_free_transfer(libusb_transfer* t)
{
    if (t && (t->flags & LIBUSB_TRANSFER_FREE_BUFFER))
        std::free(t->buffer);
    std::free(t);
}

EXPORT int kyusb_backend_submit_transfer(libusb_transfer* t)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = deviceOf(t);
    if (!d)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (!d->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (t->endpoint & 0x80) {
        if (t->type == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
            if (d->intXfer)
                return LIBUSB_ERROR_BUSY;
            d->intXfer = t;
        } else {
            if (d->inXfer)
                return LIBUSB_ERROR_BUSY;
            d->inXfer = t;
        }
    } else {
        d->outTransfers += 1;
        for (int at = 0; at + RecordSize <= t->length; at += RecordSize) {
            Record r;
            std::memcpy(r.b, t->buffer + at, RecordSize);
            d->outRecords += 1;
            firmware(d, r);
        }
        t->actual_length = t->length;
        if (d->fault("stallout") > 0)
            d->stalled.push_back(t);
        else
            g_done.push_back({t, LIBUSB_TRANSFER_COMPLETED});
    }
    g_cv.notify_all();
    return 0;
}

EXPORT int kyusb_backend_cancel_transfer(libusb_transfer* t)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = deviceOf(t);
    if (!d)
        return LIBUSB_ERROR_NOT_FOUND;
    bool found = false;
    if (d->inXfer == t) {
        d->inXfer = nullptr;
        found = true;
    } else if (d->intXfer == t) {
        d->intXfer = nullptr;
        found = true;
    } else {
        auto it = std::find(d->stalled.begin(), d->stalled.end(), t);
        if (it != d->stalled.end()) {
            d->stalled.erase(it);
            found = true;
        }
    }
    if (!found)
        return LIBUSB_ERROR_NOT_FOUND;
    t->actual_length = 0;
    g_done.push_back({t, LIBUSB_TRANSFER_CANCELLED});
    g_cv.notify_all();
    return 0;
}

EXPORT int kyusb_backend_handle_events_timeout_completed(libusb_context*, timeval* tv, int* completed)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline =
            start + (tv ? std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec)
                        : std::chrono::seconds(60));
    // One thread handles events at a time, as libusb's event lock does.
    if (!g_eventLock.try_lock_until(deadline))
        return 0;
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        collect();
        if (!g_done.empty()) {
            std::deque<Completion> done;
            done.swap(g_done);
            lock.unlock();
            for (const Completion& c : done) {
                c.transfer->status = c.status;
                if (c.transfer->callback)
                    c.transfer->callback(c.transfer);
            }
            g_eventLock.unlock();
            return 0;
        }
        if ((completed && *static_cast<volatile int*>(completed)) || std::chrono::steady_clock::now() >= deadline)
            break;
        g_cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    }
    lock.unlock();
    g_eventLock.unlock();
    return 0;
}

// ---- control ---------------------------------------------------------------

EXPORT void fake_kelo_reset(const char* config)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded = false;
    g_cv.notify_all();
    if (config) {
        g_loaded = true;
        parseConfig(config);
    } else {
        ensureLoaded();
    }
}

EXPORT int fake_kelo_context_count()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_contexts;
}

EXPORT int fake_kelo_device_count()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    return int(g_slots.size());
}

EXPORT void fake_kelo_set_fault(int i, const char* name, int value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Device* d = slot(i))
        d->faults[name] = value;
    g_cv.notify_all();
}

EXPORT void fake_kelo_unplug(int i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Device* d = slot(i))
        d->plugged = false;
    g_cv.notify_all();
}

EXPORT void fake_kelo_replug(int i, uint32_t serial)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* old = slot(i);
    if (!old)
        return;
    old->plugged = false;
    Device* d = new Device;
    d->vendor = old->vendor;
    d->product = old->product;
    d->fw = old->fw;
    d->can = old->can;
    d->lin = old->lin;
    d->clockKHz = old->clockKHz;
    d->maxOut = old->maxOut;
    d->clockMs = old->clockMs;
    d->serial = serial;
    g_slots[size_t(i)] = d;
    g_cv.notify_all();
}

EXPORT void fake_kelo_put_record(int i, const uint8_t* record32)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Device* d = slot(i)) {
        Record r;
        std::memcpy(r.b, record32, RecordSize);
        d->in.push_back(r);
    }
    g_cv.notify_all();
}

EXPORT void fake_kelo_bus_frame(uint32_t id, uint32_t flags, int length, const uint8_t* data)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    for (Device* d : g_slots) {
        if (!d->plugged)
            continue;
        for (int ch = 0; ch < d->can; ++ch) {
            if (!d->canCh[ch].open || !d->canCh[ch].busOn)
                continue;
            Record r = command(RxClassic);
            r.b[3] = flags & 0x4 ? RecExtended : RecStandard;
            r.put32(4, id);
            putTicks(r, 8, 22, d->ticks());
            std::memcpy(r.b + 12, data, size_t(std::min(std::max(length, 0), 8)));
            r.b[20] = uint8_t(std::min(std::max(length, 0), 8));
            r.b[21] = uint8_t(ch);
            push(d, r);
        }
    }
    g_cv.notify_all();
}

EXPORT int fake_kelo_command_count(int i, int type)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    return d ? d->commandCount[type] : 0;
}

EXPORT int fake_kelo_last_command(int i, int type, uint8_t* out32)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    if (!d || !d->lastCommand.count(type))
        return 0;
    std::memcpy(out32, d->lastCommand[type].b, RecordSize);
    return 1;
}

EXPORT int fake_kelo_out_transfers(int i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    return d ? d->outTransfers : 0;
}

EXPORT int fake_kelo_out_records(int i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    return d ? d->outRecords : 0;
}

EXPORT int fake_kelo_open_handles(int i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    return d ? d->handles : 0;
}

EXPORT int fake_kelo_clock_records(int i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    return d ? d->clockRecords : 0;
}

EXPORT int64_t fake_kelo_device_time_us(int i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    return d ? d->deviceUs() : 0;
}

EXPORT int fake_kelo_flash_page(int i, int index, uint8_t* out4096)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device* d = slot(i);
    if (!d || index < 0 || index >= FlashPages)
        return -1;
    std::memcpy(out4096, d->flash.data() + size_t(index) * FlashPageSize, FlashPageSize);
    return 0;
}

EXPORT void fake_kelo_release_out(int i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Device* d = slot(i)) {
        d->faults["stallout"] = 0;
        for (libusb_transfer* t : d->stalled)
            g_done.push_back({t, LIBUSB_TRANSFER_COMPLETED});
        d->stalled.clear();
    }
    g_cv.notify_all();
}
