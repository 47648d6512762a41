// A stand-in for the DAQ vendor's C library: the thirteen entry points the
// hardware layer uses, over simulated boards a test configures through
// kyFakeMccdaqControl(). Any thread; one mutex guards all state.
#include "kyfakemccdaq.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// C linkage keeps the names unmangled so that dlsym finds them, and default visibility exports
// them even from a build that hides symbols.
#define KY_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The vendor's device descriptor as the library lays it out.
struct Descriptor
{
    // The offsets add up as 64 + 4 + 4 + 64 = 136 for uniqueId, 200 for nuid and 208 for reserved,
    // which ends at 720. Callers hand in arrays of this struct and pass it by value, so a changed
    // field size would shift what both sides read.
    char productName[64];
    unsigned int productId;
    int interfaceType;
    char devString[64];
    char uniqueId[64];
    unsigned long long nuid;
    char reserved[512];
};
static_assert(sizeof(Descriptor) == 720, "descriptor is 720 bytes");
static_assert(offsetof(Descriptor, uniqueId) == 136, "unique id at byte 136");

constexpr int BadBoard = 1;
constexpr int BadChannel = 2;
constexpr int BadArgument = 3;
// This is an answer code; the 11 that the digital calls compare with port is a port number and
// unrelated.
constexpr int BadPort = 11;
constexpr int BoardInUse = 1026;
constexpr int MaxAnalog = 32;
constexpr double Pi = 3.14159265358979323846;

enum Call
{
    // The order must match callNames entry for entry, because ctlFailCall turns a name into its
    // index and injected() compares that index with these values. A missing name would leave a
    // null pointer at the end of the array for strcmp to read.
    IgnoreInstaCal, DeclareRevision, ErrHandling, Inventory, Create, Release, GetConfig, SetConfig,
    AInputMode, DConfigPort, VIn, DIn32, VOut, CallCount
};
const char* const callNames[CallCount] = {
    "cbIgnoreInstaCal", "cbDeclareRevision", "cbErrHandling", "cbGetDaqDeviceInventory", "cbCreateDaqDevice",
    "cbReleaseDaqDevice", "cbGetConfig", "cbSetConfig", "cbAInputMode", "cbDConfigPort", "cbVIn", "cbDIn32",
    "cbVOut"};

struct Rule
{
    // A rule is in force only while code is nonzero. A slot with code 0 counts as free, and the
    // initial call of -1 matches no Call value.
    int call = -1;
    int selector = 0;
    int code = 0;
};

struct Board
{
    int model = KyFakeMccdaqTwo8BitPorts;
    char name[64] = {};
    char id[64] = {};
    int analogChannels = 4; // differential pairs (board item 7)
    int analogOutputs = 2;
    int portCount = 2;
    int bitsPerPort = 8;
    int firstPort = 10; // FIRSTPORTA, or 1 (AUXPORT)
    float amplitude[MaxAnalog] = {};
    bool created = false;
    int inputMode = 0;
    bool analogRead = false; // a cbVIn since creation: samples start on channel 0
    // Number of the next sample to start, so the one being read is samples - 1; see
    // currentSample().
    long long samples = 0;
    // Counts cbVIn and cbDIn32 calls on a created board, including those that go on to fail.
    long long reads = 0;
    // First read number that answers failCode; a negative value turns this off.
    long long failFrom = -1;
    int failCode = 0;
};

struct State
{
    // Each control and each logged or simulated entry point locks this once and passes State or
    // Board on to helpers that don't lock. The mutex is not recursive, so a control called from
    // within another would deadlock.
    std::mutex mutex;
    int count = 0;
    Board boards[KyFakeMccdaqMaxBoards];
    Rule rules[16];
    std::string log;
};

State& state()
{
    // Built on first use, and the language guarantees that concurrent first callers get one
    // finished object.
    static State s;
    return s;
}

// Sets only the shape of the board: identity, amplitudes, counters and the created flag keep their
// values. An unknown model becomes KyFakeMccdaqTwo8BitPorts, and b.model then holds that value
// too.
void applyModel(Board& b, int model)
{
    b.model = model;
    switch (model) {
    case KyFakeMccdaqTwo16BitPorts:
        b.analogChannels = 8; b.analogOutputs = 0; b.portCount = 2; b.bitsPerPort = 16; b.firstPort = 10;
        break;
    case KyFakeMccdaqAuxPorts:
        b.analogChannels = 2; b.analogOutputs = 1; b.portCount = 2; b.bitsPerPort = 8; b.firstPort = 1;
        break;
    case KyFakeMccdaqNoDigital:
        b.analogChannels = 4; b.analogOutputs = 0; b.portCount = 0; b.bitsPerPort = 0; b.firstPort = 0;
        break;
    default:
        b.model = KyFakeMccdaqTwo8BitPorts;
        b.analogChannels = 4; b.analogOutputs = 2; b.portCount = 2; b.bitsPerPort = 8; b.firstPort = 10;
        break;
    }
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments from the third on against the format in the second.
void logCall(State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logCall(State& s, const char* format, ...)
{
    // The log stops growing once it is past 1 MiB. The test comes before the append, so the last
    // line is kept whole and may run over the limit.
    if (s.log.size() > (1u << 20))
        return;
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s.log += line;
    s.log += '\n';
}

// The injected code for this call, or 0.
int injected(const State& s, Call call, int selector)
{
    // The first matching slot wins, so when a rule for any argument and one for a given selector
    // both fit, their place in the array decides and not which is more specific.
    for (const Rule& r : s.rules) {
        if (r.call == call && r.code != 0 && (r.selector == KyFakeMccdaqAnyArgument || r.selector == selector))
            return r.code;
    }
    return 0;
}

Board* createdBoard(State& s, int board)
{
    // Tests against the array bound and not State::count, so a created board keeps answering after
    // setBoards shrinks the inventory, until it is released or reset.
    if (board < 0 || board >= KyFakeMccdaqMaxBoards || !s.boards[board].created)
        return nullptr;
    return &s.boards[board];
}

// Counts one read of b; the code of an unplugged board, else 0.
int countRead(Board& b)
{
    // Numbers start at 0 and failing reads count too: with failFrom 3, reads 0, 1 and 2 pass, and
    // the fourth and later ones return failCode.
    const long long number = b.reads++;
    return (b.failFrom >= 0 && number >= b.failFrom) ? b.failCode : 0;
}

float voltsOf(const Board& b, int channel, long long n)
{
    if (channel < 0 || channel >= MaxAnalog)
        return 0.0f;
    // One period is 100 samples: channel 2 with its amplitude of 3 gives 0 V at n = 0, 3 V at n =
    // 25 and -3 V at n = 75. Reducing n first keeps the sine exact for very large sample numbers.
    return float(b.amplitude[channel] * std::sin(2.0 * Pi * double(n % 100) / 100.0));
}

long long currentSample(const Board& b)
{
    // After setNextSample(40) the next start raises samples to 41 and this gives 40. Before a
    // first sample it gives 0 instead of -1.
    return b.samples > 0 ? b.samples - 1 : 0;
}

bool validRange(int code)
{
    switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 14: case 15: case 16:
        return true;
    default:
        return false;
    }
}

// ---- controls ----

void ctlReset()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.count = 0;
    // Boards and rules are reset one by one because State holds a mutex and can't be assigned as a
    // whole.
    for (Board& b : s.boards)
        b = Board();
    for (Rule& r : s.rules)
        r = Rule();
    s.log.clear();
}

void setIdentity(Board& b, const char* name, const char* id)
{
    // snprintf cuts a long name to 63 characters and terminates it; the inventory copies the full
    // 64 bytes and cbCreateDaqDevice compares them. A null name becomes empty.
    std::snprintf(b.name, sizeof(b.name), "%s", name ? name : "");
    std::snprintf(b.id, sizeof(b.id), "%s", id ? id : "");
}

void ctlSetBoards(int count, int model)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.count = count < 0 ? 0 : (count > KyFakeMccdaqMaxBoards ? KyFakeMccdaqMaxBoards : count);
    // Boards from count on are left as they are; they just drop out of the inventory and can't be
    // created.
    for (int i = 0; i < s.count; ++i) {
        Board& b = s.boards[i];
        applyModel(b, model);
        char name[64];
        char id[64];
        // Uses b.model and not the argument, so an unknown model is named after the one applyModel
        // fell back to.
        std::snprintf(name, sizeof(name), "FAKE-DAQ-%d", b.model);
        std::snprintf(id, sizeof(id), "FK0000%d", i);
        setIdentity(b, name, id);
        for (int c = 0; c < MaxAnalog; ++c)
            b.amplitude[c] = float(c + 1);
    }
}

void ctlSetBoardModel(int board, int model)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (board >= 0 && board < KyFakeMccdaqMaxBoards)
        applyModel(s.boards[board], model);
}

void ctlSetBoardIdentity(int board, const char* name, const char* id)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (board >= 0 && board < KyFakeMccdaqMaxBoards)
        setIdentity(s.boards[board], name, id);
}

void ctlSetAnalogChannels(int board, int channels)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (board >= 0 && board < KyFakeMccdaqMaxBoards)
        s.boards[board].analogChannels = channels;
}

void ctlSetDigitalPorts(int board, int portCount, int bitsPerPort)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (board >= 0 && board < KyFakeMccdaqMaxBoards) {
        s.boards[board].portCount = portCount;
        // A port value is returned in a 32-bit unsigned int, so wider ports are cut to 32 bits;
        // this also keeps the shifts in cbDIn32 within 64 bits.
        s.boards[board].bitsPerPort = bitsPerPort > 32 ? 32 : bitsPerPort;
    }
}

void ctlSetNextSample(int board, long long n)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A negative number is ignored, and the counter stays as it was.
    if (board >= 0 && board < KyFakeMccdaqMaxBoards && n >= 0)
        s.boards[board].samples = n;
}

void ctlSetAmplitude(int board, int channel, float volts)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (board >= 0 && board < KyFakeMccdaqMaxBoards && channel >= 0 && channel < MaxAnalog)
        s.boards[board].amplitude[channel] = volts;
}

void ctlFailCall(const char* call, int selector, int code)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int id = -1;
    for (int c = 0; c < CallCount; ++c) {
        if (call && std::strcmp(call, callNames[c]) == 0)
            id = c;
    }
    // A null or misspelt call name sets no rule and gives no sign of it.
    if (id < 0)
        return;
    Rule* freeRule = nullptr;
    for (Rule& r : s.rules) {
        // The selector must be equal here: code 0 with KyFakeMccdaqAnyArgument removes only the
        // rule set for any argument, not those set for single ones.
        if (r.call == id && r.selector == selector) {
            r.code = code;
            return;
        }
        // Only notes the first free slot; the scan goes on, since a later slot may already hold
        // this call and selector, and a second rule for them would be left behind when one is
        // removed.
        if (!freeRule && r.code == 0)
            freeRule = &r;
    }
    // With all sixteen slots in force a new rule is dropped. Removing a rule that was never set
    // does nothing.
    if (freeRule && code != 0) {
        freeRule->call = id;
        freeRule->selector = selector;
        freeRule->code = code;
    }
}

void ctlFailReadsFrom(int board, long long first, int code)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (board >= 0 && board < KyFakeMccdaqMaxBoards) {
        s.boards[board].failFrom = first;
        s.boards[board].failCode = code;
    }
}

long long ctlSampleCount(int board)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return (board >= 0 && board < KyFakeMccdaqMaxBoards) ? s.boards[board].samples : 0;
}

long long ctlReadCount(int board)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return (board >= 0 && board < KyFakeMccdaqMaxBoards) ? s.boards[board].reads : 0;
}

int ctlIsCreated(int board)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return createdBoard(s, board) ? 1 : 0;
}

float ctlVolts(int board, int channel, long long n)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return (board >= 0 && board < KyFakeMccdaqMaxBoards) ? voltsOf(s.boards[board], channel, n) : 0.0f;
}

int ctlCallLog(char* buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (buffer && size > 0) {
        // One byte is kept for the NUL: a log of 30 characters and a size of 10 give 9 characters,
        // and the return value is still 30, so a caller can ask with a null buffer first and then
        // allocate.
        const size_t n = s.log.size() < size_t(size - 1) ? s.log.size() : size_t(size - 1);
        std::memcpy(buffer, s.log.data(), n);
        buffer[n] = '\0';
    }
    return int(s.log.size());
}

void ctlClearLog()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
}

// Filled by position, so the order must follow the struct in the header. Several neighbours share
// a signature, such as ctlSampleCount and ctlReadCount, and the compiler would accept them
// swapped.
const KyFakeMccdaqControl controls = {
    ctlReset, ctlSetBoards, ctlSetBoardModel, ctlSetBoardIdentity, ctlSetAnalogChannels, ctlSetDigitalPorts,
    ctlSetAmplitude, ctlFailCall, ctlFailReadsFrom, ctlSetNextSample, ctlSampleCount, ctlReadCount, ctlIsCreated, ctlVolts, ctlCallLog,
    ctlClearLog};

} // namespace

KY_FAKE_EXPORT const KyFakeMccdaqControl* kyFakeMccdaqControl(void)
{
    return &controls;
}

// ---- the vendor's entry points ----

KY_FAKE_EXPORT int cbIgnoreInstaCal(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Logged before the injected code is looked up, so a call made to fail still shows in the log;
    // the other logged entry points do the same.
    logCall(s, "cbIgnoreInstaCal()");
    return injected(s, IgnoreInstaCal, 0);
}

KY_FAKE_EXPORT int cbDeclareRevision(float* revision)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null revision is logged as -1.
    logCall(s, "cbDeclareRevision(%g)", revision ? double(*revision) : -1.0);
    return injected(s, DeclareRevision, 0);
}

KY_FAKE_EXPORT int cbErrHandling(int reporting, int handling)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbErrHandling(%d,%d)", reporting, handling);
    return injected(s, ErrHandling, 0);
}

KY_FAKE_EXPORT int cbGetDaqDeviceInventory(int interfaceMask, Descriptor* inventory, int* count)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbGetDaqDeviceInventory(%d,%d)", interfaceMask, count ? *count : -1);
    if (const int code = injected(s, Inventory, 0))
        return code;
    if (!inventory || !count)
        return BadArgument;
    // count carries the array's capacity in and the number of descriptors written out: 3 boards
    // and room for 2 write 2 entries and set it to 2.
    const int found = s.count < *count ? s.count : *count;
    for (int i = 0; i < found; ++i) {
        Descriptor& d = inventory[i];
        std::memset(&d, 0, sizeof(d));
        std::memcpy(d.productName, s.boards[i].name, sizeof(d.productName));
        std::memcpy(d.uniqueId, s.boards[i].id, sizeof(d.uniqueId));
        d.productId = 0x100u + unsigned(s.boards[i].model);
        d.interfaceType = 1;
        std::snprintf(d.devString, sizeof(d.devString), "fake board %d", i);
        // Ties the descriptor to its board number, so cbCreateDaqDevice refuses the descriptor of
        // board 1 for board 0 even when name and id are equal.
        d.nuid = 0xFA4E0000ull + unsigned(i);
    }
    *count = found;
    return 0;
}

KY_FAKE_EXPORT int cbCreateDaqDevice(int board, Descriptor descriptor)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbCreateDaqDevice(%d)", board);
    // A rule is answered before the board is checked, so it also applies to boards that don't
    // exist. The two read calls do it the other way round.
    if (const int code = injected(s, Create, board))
        return code;
    if (board < 0 || board >= s.count)
        return BadBoard;
    Board& b = s.boards[board];
    // The descriptor must be the inventory's, passed whole by value.
    if (std::strncmp(descriptor.productName, b.name, sizeof(b.name)) != 0
        || std::strncmp(descriptor.uniqueId, b.id, sizeof(b.id)) != 0
        || descriptor.nuid != 0xFA4E0000ull + unsigned(board))
        return BadBoard;
    if (b.created)
        return BoardInUse;
    b.created = true;
    // Sampling goes back to being paced by the first digital port until a cbVIn succeeds. The
    // samples and reads counters and inputMode carry over from an earlier creation.
    b.analogRead = false;
    return 0;
}

KY_FAKE_EXPORT int cbReleaseDaqDevice(int board)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbReleaseDaqDevice(%d)", board);
    if (const int code = injected(s, Release, board))
        return code;
    Board* b = createdBoard(s, board);
    if (!b)
        return BadBoard;
    b->created = false;
    return 0;
}

KY_FAKE_EXPORT int cbGetConfig(int infoType, int board, int device, int item, int* value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbGetConfig(%d,%d,%d,%d)", infoType, board, device, item);
    if (const int code = injected(s, GetConfig, item))
        return code;
    Board* b = createdBoard(s, board);
    if (!b)
        return BadBoard;
    if (!value)
        return BadArgument;
    // Board items (infoType 2) ignore device, while port items (infoType 3) answer for device 0
    // only. Other combinations return BadArgument and leave value untouched.
    if (infoType == 2 && item == 7)
        *value = b->analogChannels;
    else if (infoType == 2 && item == 13)
        *value = b->analogOutputs;
    else if (infoType == 2 && item == 9)
        *value = b->portCount;
    else if (infoType == 3 && item == 6 && device == 0)
        *value = b->bitsPerPort;
    else if (infoType == 3 && item == 2 && device == 0)
        *value = b->firstPort;
    else
        return BadArgument;
    return 0;
}

KY_FAKE_EXPORT int cbSetConfig(int infoType, int board, int device, int item, int value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbSetConfig(%d,%d,%d,%d,%d)", infoType, board, device, item, value);
    if (const int code = injected(s, SetConfig, item))
        return code;
    // Takes any item and value on a created board and stores nothing; a test sees the setting only
    // in the log.
    return createdBoard(s, board) ? 0 : BadBoard;
}

KY_FAKE_EXPORT int cbAInputMode(int board, int mode)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbAInputMode(%d,%d)", board, mode);
    if (const int code = injected(s, AInputMode, mode))
        return code;
    Board* b = createdBoard(s, board);
    if (!b)
        return BadBoard;
    if (mode != 0 && mode != 1)
        return BadArgument;
    b->inputMode = mode;
    return 0;
}

KY_FAKE_EXPORT int cbDConfigPort(int board, int port, int direction)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbDConfigPort(%d,%d,%d)", board, port, direction);
    if (const int code = injected(s, DConfigPort, port))
        return code;
    Board* b = createdBoard(s, board);
    if (!b)
        return BadBoard;
    // Only boards whose first port is 10 can be configured. An AUXPORT board answers BadPort for
    // each port, though cbDIn32 reads its ports 1 and 2.
    const bool exists = b->firstPort == 10 && (port == 10 || (port == 11 && b->portCount >= 2));
    if (!exists)
        return BadPort;
    return (direction == 1 || direction == 2) ? 0 : BadArgument;
}

KY_FAKE_EXPORT int cbVIn(int board, int channel, int range, float* volts, int options)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Board* b = createdBoard(s, board);
    if (!b)
        return BadBoard;
    // Counted before the other checks, so a read with a bad channel or an injected code uses up a
    // number as well. The unplugged code takes precedence over a rule.
    if (const int code = countRead(*b))
        return code;
    if (const int code = injected(s, VIn, channel))
        return code;
    // Mode 1 splits each differential pair into two inputs: 4 pairs give channels 0 to 7, and
    // channel 8 is refused. MaxAnalog still applies when setAnalogChannels sets more than the
    // amplitude array holds.
    const int channels = b->inputMode == 1 ? 2 * b->analogChannels : b->analogChannels;
    if (channel < 0 || channel >= channels || channel >= MaxAnalog)
        return BadChannel;
    if (!validRange(range) || options != 0 || !volts)
        return BadArgument;
    // Set only after all checks, so a refused read neither starts a sample nor takes the pacing
    // away from the digital port.
    b->analogRead = true;
    // Advances before the voltage is computed, so channel 0 and the channels read after it show
    // the same sample. A scan that leaves out channel 0 keeps reading the old one.
    if (channel == 0)
        ++b->samples;
    *volts = voltsOf(*b, channel, currentSample(*b));
    return 0;
}

KY_FAKE_EXPORT int cbDIn32(int board, int port, unsigned int* value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Board* b = createdBoard(s, board);
    if (!b)
        return BadBoard;
    if (const int code = countRead(*b))
        return code;
    if (const int code = injected(s, DIn32, port))
        return code;
    // Ports are numbered from 10 or from 1 depending on the board, and a number from the other
    // scheme is refused.
    int index = -1; // 0 first port, 1 second
    if (b->firstPort == 10 && port == 10)
        index = 0;
    else if (b->firstPort == 10 && port == 11 && b->portCount >= 2)
        index = 1;
    else if (b->firstPort == 1 && port == 1)
        index = 0;
    else if (b->firstPort == 1 && port == 2 && b->portCount >= 2)
        index = 1;
    if (index < 0 || b->bitsPerPort <= 0)
        return BadPort;
    if (!value)
        return BadArgument;
    // After an analog read, channel 0 alone starts samples, and the digital word belongs to the
    // sample it started. The second port never starts one, so read the first port before it to get
    // both halves of one n.
    if (index == 0 && !b->analogRead)
        ++b->samples;
    const unsigned long long n = (unsigned long long)currentSample(*b);
    const int shift = index * b->bitsPerPort;
    // With 8-bit ports and n = 300 (0x12C) the first port gives 0x2C and the second 0x01. The
    // 64-bit 1 is needed because shifting a 32-bit one by 32 is undefined.
    const unsigned long long mask = (1ull << b->bitsPerPort) - 1;
    *value = unsigned(shift >= 64 ? 0 : (n >> shift) & mask);
    return 0;
}

KY_FAKE_EXPORT int cbVOut(int board, int channel, int range, float volts, int options)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "cbVOut(%d,%d,%d,%g,%d)", board, channel, range, double(volts), options);
    if (const int code = injected(s, VOut, channel))
        return code;
    Board* b = createdBoard(s, board);
    if (!b)
        return BadBoard;
    if (channel < 0 || channel >= b->analogOutputs)
        return BadChannel;
    // The voltage is neither stored nor checked, so a test finds it only in the log line.
    return validRange(range) && options == 0 ? 0 : BadArgument;
}
