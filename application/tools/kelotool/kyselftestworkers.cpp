#include "kyselftestworkers.h"

#include "kycanchannel.h"
#include "kykelotoollog.h"
#include "kykelousbdevice.h"
#include "kyselftestrunner.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint32_t FlagStandard = 0x2;
constexpr uint32_t FlagExtended = 0x4;
constexpr uint32_t FrameFlagErrorFrame = 0x20;
constexpr uint32_t FlagTxAck = 0x40;
constexpr uint32_t FlagCanFd = 0x80000;
constexpr uint32_t FlagBitRateSwitch = 0x100000;
constexpr uint32_t ExtendedMask = 0x1FFFFFFF;
constexpr uint32_t StandardMask = 0x7FF;

const char* direction(uint32_t flags)
{
    return flags & FlagTxAck ? "TX" : "RX";
}

// Index of the first byte that differs from the pattern, -1 when none.
int firstMismatch(uint32_t id, const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length && i < 64; ++i) {
        if (data[i] != testDataByte(id, int(i)))
            return int(i);
    }
    return -1;
}

void errorFrameLine(int row, char which, int64_t timeUs, uint32_t id, uint32_t flags, const uint8_t* data,
                    uint32_t length)
{
    char hex[200];
    formatHexData(hex, sizeof hex, data, int(qMin<uint32_t>(length, 64)));
    printAt(0, row, "%c %s: %12lld %08x F%02x DLC: %d %s", which, direction(flags), static_cast<long long>(timeUs),
            id, flags, int(length), hex);
}

void fillPattern(uint8_t* data, uint32_t id)
{
    for (int i = 0; i < 64; ++i)
        data[i] = testDataByte(id, i);
}

void sendFailed(KyCANChannel* channel)
{
    qCInfo(kyKeloTool).noquote() << "ERROR: failed to send CAN frame -" << channel->getLastErrorString();
}

void receiveFailed(KyCANChannel* channel)
{
    qCInfo(kyKeloTool).noquote() << "ERROR: failed to receive CAN frame -" << channel->getLastErrorString();
}

// Once-per-second rate report with a cadence fixed to the start.
struct RateReport
{
    int count = 0;
    int64_t next = KyTimerBase::getCurrentTimeInUs() + 1000000;

    bool tick()
    {
        ++count;
        const int64_t now = KyTimerBase::getCurrentTimeInUs();
        if (now < next)
            return false;
        next += 1000000;
        return true;
    }
};

// The receive loop shared by the CAN FD and the classic receivers.
void singleRx(KySelfTestRunner* runner, KyCANChannel* channel, bool followIdentifiers)
{
    uint32_t expected = 1;
    RateReport rate;
    uint8_t data[64];
    while (runner->running.load()) {
        quint32 id = 0, length = 0, flags = 0;
        qint64 deviceUs = 0, timeUs = 0;
        const int result = channel->read(id, data, length, flags, deviceUs, timeUs, 1000);
        if (result == KyCANChannel::ReadTimeout)
            continue;
        if (result != KyCANChannel::ReadOk) {
            receiveFailed(channel);
            continue;
        }
        if (rate.tick()) {
            printAt(0, 4, "*** RX messages %d/s", rate.count);
            rate.count = 0;
        }
        if (flags & FrameFlagErrorFrame) {
            errorFrameLine(5, '1', timeUs, id, flags, data, length);
            continue;
        }
        if (!followIdentifiers && length == 0)
            continue;
        if (followIdentifiers && id != expected) {
            printAt(0, 5, "ERROR - NO_ID_MATCH - %s: %08x != %08x", direction(flags), id, expected);
            expected = id;
        }
        if (firstMismatch(id, data, length) >= 0) {
            char hex[200];
            formatHexData(hex, sizeof hex, data, int(qMin<quint32>(length, 64)));
            printAt(0, 5, "ERROR - DATA_MISS_MATCH - %s: %08x F%02x DLC: %d %s", direction(flags), id, flags,
                    int(length), hex);
        }
        if (followIdentifiers && length == 64)
            expected = nextTestIdentifier(expected, ExtendedMask);
    }
}

} // namespace

void printAt(int column, int row, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stdout, "\x1b[%d;%dH\x1b[2K%s", row, column, text);
    std::fflush(stdout);
}

void clearScreen()
{
    std::fputs("\x1b[2J", stdout);
    std::fflush(stdout);
}

int kvaserPauseUs(int throttle)
{
    const int t = qBound(0, throttle, 100);
    const int factor = t < 20 ? 114 : t < 40 ? 72 : t < 50 ? 62 : 42;
    return (100 - t) * factor;
}

void formatHexData(char* out, int outSize, const uint8_t* data, int length)
{
    int at = 0;
    out[0] = 0;
    for (int i = 0; i < length && at + 4 < outSize; ++i)
        at += std::snprintf(out + at, size_t(outSize - at), i ? " %02x" : "%02x", data[i]);
}

void canFdTxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int testNumber)
{
    uint32_t flags = FlagCanFd | FlagExtended;
    if (testNumber == 1) {
        printAt(0, 3, "*** Normal bitrate");
    } else if (testNumber == 2) {
        printAt(0, 3, "*** High speed data bitrate");
        flags |= FlagBitRateSwitch;
    } else {
        printAt(0, 3, "*** Starting with normal bitrate");
    }
    static const uint32_t lengths[] = {4, 8, 12, 16, 20, 24, 32, 48, 64};
    uint32_t id = 1;
    int bursts = 0;
    uint8_t data[64];
    while (runner->running.load()) {
        fillPattern(data, id);
        for (uint32_t length : lengths) {
            if (channel->write(id, data, length, flags, 1000) != 0)
                sendFailed(channel);
        }
        id = nextTestIdentifier(id, ExtendedMask);
        drainChannel(runner, channel, 0);
        if (testNumber == 3 && ++bursts > 10000) {
            printAt(0, 3, flags & FlagBitRateSwitch ? "*** Switching to normal bitrate"
                                                    : "*** Switching to high-speed data bitrate");
            flags ^= FlagBitRateSwitch;
            bursts = 0;
        }
    }
}

void canFdRxWorker(KySelfTestRunner* runner, KyCANChannel* channel)
{
    singleRx(runner, channel, true);
}

void canTxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int mode)
{
    uint32_t flags = 0, mask = 0;
    switch (mode) {
    case 1: printAt(0, 3, "*** Extended frames"); flags = FlagExtended; mask = ExtendedMask; break;
    case 2: printAt(0, 3, "*** Standard frames"); flags = FlagStandard; mask = StandardMask; break;
    case 3:
    case 5: printAt(0, 5, "*** Extended frames"); flags = FlagExtended; mask = ExtendedMask; break;
    case 4: printAt(0, 5, "*** Standard frames"); flags = FlagStandard; mask = StandardMask; break;
    default: break;
    }
    uint32_t id = 1;
    uint8_t data[64];
    while (runner->running.load()) {
        fillPattern(data, id);
        for (uint32_t length = 1; length <= 8; ++length) {
            if (channel->write(id, data, length, flags, 1000) != 0)
                sendFailed(channel);
        }
        drainChannel(runner, channel, 0);
        id = nextTestIdentifier(id, mask);
    }
}

void canRxWorker(KySelfTestRunner* runner, KyCANChannel* channel)
{
    singleRx(runner, channel, false);
}

void multiChannelRxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int slot, int mode)
{
    const uint32_t mask = mode == 8 ? 0 : (mode == 2 || mode == 4 || mode == 6) ? StandardMask : ExtendedMask;
    int rateRow = slot + 7, messageRow = slot + 12;
    if (mode == 1 || mode == 2) {
        rateRow = slot + 6;
        messageRow = slot + 11;
    } else if (mode == 6 || mode == 7) {
        rateRow = slot + 9;
        messageRow = slot + 16;
    }
    uint32_t expected = 1;
    int mismatches = 0;
    RateReport rate;
    uint8_t data[64];
    while (runner->running.load()) {
        quint32 id = 0, length = 0, flags = 0;
        qint64 deviceUs = 0, timeUs = 0;
        const int result = channel->read(id, data, length, flags, deviceUs, timeUs, 1000);
        if (result == KyCANChannel::ReadTimeout)
            continue;
        if (result != KyCANChannel::ReadOk) {
            receiveFailed(channel);
            continue;
        }
        if (rate.tick()) {
            printAt(0, rateRow, "*** Ch%d RX messages %d/s", slot, rate.count);
            rate.count = 0;
        }
        if (flags & FrameFlagErrorFrame) {
            errorFrameLine(messageRow, '1', timeUs, id, flags, data, length);
            continue;
        }
        if (id != expected) {
            ++mismatches;
            printAt(0, messageRow, "Ch%d ERROR - NO_ID_MATCH - %s: %12lld %08x != %08x - count: %d", slot,
                    direction(flags), static_cast<long long>(timeUs), id, expected, mismatches);
            expected = id;
        }
        if (firstMismatch(id, data, length) >= 0) {
            char hex[200];
            formatHexData(hex, sizeof hex, data, int(qMin<quint32>(length, 64)));
            printAt(0, messageRow, "Ch%d ERROR - DATA_MISS_MATCH - %s: %08x F%02x DLC: %d %s", slot, direction(flags),
                    id, flags, int(length), hex);
        }
        if (length == 8)
            expected = nextTestIdentifier(expected, mask);
    }
}

void kvaserTxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int mode, int throttle)
{
    uint32_t flags = FlagExtended, mask = ExtendedMask;
    if (mode == 4 || mode == 6) {
        printAt(0, 6, "*** Standard frames");
        flags = FlagStandard;
        mask = StandardMask;
    } else {
        printAt(0, 6, "*** Extended frames");
    }
    const int busLoadRow = mode == 4 || mode == 5 ? 11 : 15;
    const int pauseUs = kvaserPauseUs(throttle);
    uint32_t id = 1;
    int64_t nextBusLoad = KyTimerBase::getCurrentTimeInUs() + 1000000;
    uint8_t data[64];
    while (runner->running.load()) {
        for (int f = 0; f < 7; ++f) {
            fillPattern(data, id);
            int result;
            while ((result = channel->write(id, data, 8, flags, 0)) == KyCANChannel::SendQueueFull
                   && runner->running.load()) {
            }
            if (result != 0 && result != KyCANChannel::SendQueueFull)
                qCInfo(kyKeloTool).noquote() << "ERROR: failed to send CAN frame -" << result
                                             << channel->getLastErrorString();
            id = nextTestIdentifier(id, mask);
        }
        drainChannel(runner, channel, 0);
        if (KyTimerBase::getCurrentTimeInUs() >= nextBusLoad) {
            printAt(0, busLoadRow, "Bus load: %d%%", channel->getBusLoad());
            nextBusLoad += 1000000;
        }
        if (pauseUs > 0) {
            QElapsedTimer timer;
            timer.start();
            while (timer.nsecsElapsed() / 1000 < pauseUs) {
            }
        }
    }
}

void drainChannel(KySelfTestRunner*, KyCANChannel* channel, int timeoutInMs)
{
    uint8_t data[64];
    for (;;) {
        quint32 id = 0, length = 0, flags = 0;
        qint64 deviceUs = 0, timeUs = 0;
        const int result = channel->read(id, data, length, flags, deviceUs, timeUs, timeoutInMs);
        if (result == KyCANChannel::ReadTimeout)
            return;
        if (result != KyCANChannel::ReadOk) {
            receiveFailed(channel);
            return;
        }
        if (flags & FrameFlagErrorFrame)
            errorFrameLine(6, '2', timeUs, id, flags, data, length);
    }
}

void overflowMonitor(KySelfTestRunner* runner, KyKeloUSBDevice* device, int row)
{
    while (runner->running.load()) {
        printAt(0, row, "Kelo USB overflow count: %d", int(device->usbOverflowCount()));
        for (int i = 0; i < 10 && runner->running.load(); ++i)
            QThread::msleep(100); // 1000 ms, ending soon after a stop
    }
}
