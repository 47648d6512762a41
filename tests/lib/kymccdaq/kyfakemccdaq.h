/* The fake DAQ vendor library's test controls (C linkage). The fake,
 * libkyfakemccdaq.so, exports the thirteen vendor entry points the hardware
 * layer takes with dlsym and one more, kyFakeMccdaqControl, giving the table
 * below. Tests and benchmarks load it by path as the layer does (never link
 * it): same file, same instance, so what a test sets here is what the layer
 * meets.
 *
 * Boards (numbers 0 .. count-1, in inventory order) answer:
 *   descriptor: 720 bytes, product name at byte 0, unique id at byte 136;
 *   cbVIn channel c of sample n: amplitude_c * sin(2 pi n / 100) volts;
 *     a read of channel 0 starts the next sample (n = 0, 1, 2 ...); a board
 *     read only digitally starts it with each read of its first port;
 *   digital port k (0 first, 1 second) of sample n: the bits of n from
 *     k * bitsPerPort on, so two ports together give n;
 *   codes: 1 no such board or board not created, 2 bad channel, 3 bad item
 *     or argument, 11 no such port, 1026 create of a created board.
 * All functions are thread-safe (the capture reads on its worker thread
 * while a test changes the boards).
 */
#ifndef KYFAKEMCCDAQ_H
#define KYFAKEMCCDAQ_H

#ifdef __cplusplus
extern "C" {
#endif

enum KyFakeMccdaqModel
{
    /* FIRSTPORTA and FIRSTPORTB, 8 bits each; 4 differential (8 single-ended) inputs, 2 outputs */
    KyFakeMccdaqTwo8BitPorts = 0,
    /* FIRSTPORTA and FIRSTPORTB, 16 bits each; 8 differential (16 single-ended) inputs */
    KyFakeMccdaqTwo16BitPorts = 1,
    /* AUXPORT and AUXPORT1, 8 bits each (FIRSTPORTA answers 11); 2 differential (4 single-ended), 1 output */
    KyFakeMccdaqAuxPorts = 2,
    /* no digital port (0 ports, 0 bits); 4 differential (8 single-ended) inputs */
    KyFakeMccdaqNoDigital = 3
};

enum
{
    KyFakeMccdaqMaxBoards = 8,
    KyFakeMccdaqAnyArgument = -1
};

typedef struct KyFakeMccdaqControl
{
    /* No boards, no injected errors, nothing created, counters and log cleared. */
    void (*reset)(void);
    /* The inventory: count boards (0 .. KyFakeMccdaqMaxBoards) of model, named
       "FAKE-DAQ-<model>" with ids "FK0000<board>", amplitudes c + 1 volts.
       Created boards, counters and injected errors stay. */
    void (*setBoards)(int count, int model);
    void (*setBoardModel)(int board, int model);
    void (*setBoardIdentity)(int board, const char* productName, const char* uniqueId);
    /* Board information item 7 (differential inputs; single-ended twice that). */
    void (*setAnalogChannels)(int board, int channels);
    /* Board information item 9 and the first port's bits (item 6). */
    void (*setDigitalPorts)(int board, int portCount, int bitsPerPort);
    void (*setAmplitude)(int board, int channel, float volts);
    /* Every call named call ("cbVIn", "cbGetConfig" ...) whose selecting
       argument is selector (or any, KyFakeMccdaqAnyArgument) answers code
       instead; code 0 removes the rule. Selector: the item for cbGetConfig and
       cbSetConfig, the port for cbDIn32 and cbDConfigPort, the channel for
       cbVIn and cbVOut, the board for cbCreateDaqDevice and
       cbReleaseDaqDevice, the mode for cbAInputMode; unused otherwise. */
    void (*failCall)(const char* call, int selector, int code);
    /* Reads of board (cbVIn and cbDIn32, numbered from 0 since reset) from
       number first on answer code: the board unplugged. first < 0: never. */
    void (*failReadsFrom)(int board, long long first, int code);
    /* The number the next sample of board gets. */
    void (*setNextSample)(int board, long long n);
    /* The number the next sample of board gets (the samples started since
       reset unless set); the reads made on it since reset. */
    long long (*sampleCount)(int board);
    long long (*readCount)(int board);
    int (*isCreated)(int board);
    /* The voltage board gives channel in sample n. */
    float (*volts)(int board, int channel, long long n);
    /* The calls other than cbVIn and cbDIn32 since reset or clearLog, one line
       each: "cbDConfigPort(0,10,2)", "cbGetConfig(2,0,0,7)" ... Copies up to
       size - 1 characters and a NUL; returns the log's full length. */
    int (*callLog)(char* buffer, int size);
    void (*clearLog)(void);
} KyFakeMccdaqControl;

const KyFakeMccdaqControl* kyFakeMccdaqControl(void);

#ifdef __cplusplus
} /* extern "C" */

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

/* The fake's file: KY_MCCDAQ_LIBRARY (CTest sets it), else the build tree's
   out/lib/libkyfakemccdaq.so beside the program's out/bin. */
inline std::string kyFakeMccdaqLibraryPath()
{
    if (const char* fromEnvironment = std::getenv("KY_MCCDAQ_LIBRARY"))
        if (*fromEnvironment)
            return fromEnvironment;
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string dir = length > 0 ? std::string(exe, size_t(length)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../lib/libkyfakemccdaq.so";
}

/* Points the hardware layer at the fake (KY_MCCDAQ_LIBRARY, when unset) and
   returns its controls, reset; null, with the loader's reason on standard
   error, when it cannot be loaded. */
inline const KyFakeMccdaqControl* kyFakeMccdaqLoad()
{
    const std::string path = kyFakeMccdaqLibraryPath();
    setenv("KY_MCCDAQ_LIBRARY", path.c_str(), 0);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "fake DAQ library: %s\n", dlerror());
        return nullptr;
    }
    typedef const KyFakeMccdaqControl* (*ControlFn)(void);
    ControlFn control = reinterpret_cast<ControlFn>(dlsym(handle, "kyFakeMccdaqControl"));
    if (!control) {
        std::fprintf(stderr, "fake DAQ library: %s\n", dlerror());
        return nullptr;
    }
    const KyFakeMccdaqControl* controls = control();
    controls->reset();
    return controls;
}

/* The call log as one string. */
inline std::string kyFakeMccdaqLog(const KyFakeMccdaqControl* controls)
{
    const int length = controls->callLog(nullptr, 0);
    std::string log(size_t(length) + 1, '\0');
    controls->callLog(&log[0], length + 1);
    log.resize(size_t(length));
    return log;
}
#endif

#endif /* KYFAKEMCCDAQ_H */
