// Builders and readers of the Kelo records; no state, any thread.
#include "kykelorecord.h"

#include <algorithm>

namespace KyKelo {

Record command(uint8_t type)
{
    Record r;
    r.b[0] = type;
    return r;
}

Record channelCommand(uint8_t type, uint8_t channel)
{
    Record r = command(type);
    r.b[2] = channel;
    return r;
}

Record canOpen(uint8_t channel, uint8_t clockMHz, bool canFd, bool nonIso)
{
    Record r = channelCommand(CmdCanOpen, channel);
    r.b[3] = clockMHz;
    r.b[4] = canFd ? 1 : 0;
    r.b[5] = nonIso ? 1 : 0;
    return r;
}

Record canBitTiming(uint8_t channel, int prescaler, int tseg1, int tseg2, int sjw)
{
    Record r = channelCommand(CmdCanBitTiming, channel);
    r.b[3] = uint8_t(prescaler - 1);
    r.b[4] = uint8_t(tseg1 - 1);
    r.b[5] = uint8_t(tseg2 - 1);
    r.b[6] = uint8_t(sjw - 1);
    return r;
}

uint16_t ecanTimingWord1(int prescaler, int sjw)
{
    return uint16_t((((sjw - 1) & 0x3) << 6) | ((prescaler - 1) & 0x3F));
}

uint16_t ecanTimingWord2(int tseg1, int tseg2)
{
    // tseg1 splits into a first segment of q and a second of tseg1 - q quanta.
    const int q = tseg1 / 2;
    return uint16_t(((q - 1) & 0x7) | (((tseg1 - q - 1) & 0x7) << 3) | 0x80 | (((tseg2 - 1) & 0x7) << 8));
}

Record canBitTimingEcan(uint8_t channel, bool clock35MHz, int prescaler, int tseg1, int tseg2, int sjw)
{
    Record r = channelCommand(CmdCanBitTiming, channel);
    r.b[7] = clock35MHz ? 1 : 0;
    r.put16(8, ecanTimingWord1(prescaler, sjw));
    r.put16(10, ecanTimingWord2(tseg1, tseg2));
    return r;
}

bool dataRateTuning(uint32_t dataBitRate, uint16_t& value, uint8_t& flag)
{
    static const struct
    {
        uint32_t rate;
        uint16_t value;
        uint8_t flag;
    } table[] = {{500000, 31, 1},  {833000, 18, 1},  {1000000, 31, 0}, {1500000, 19, 0},
                 {2000000, 15, 0}, {3000000, 9, 0},  {4000000, 7, 0},  {5000000, 5, 0},
                 {6700000, 4, 0},  {8000000, 0x0103, 0}, {10000000, 2, 0}};
    for (const auto& row : table) {
        if (row.rate == dataBitRate) {
            value = row.value;
            flag = row.flag;
            return true;
        }
    }
    return false;
}

bool canDataBitTiming(Record& out, uint8_t channel, uint32_t dataBitRate, int prescaler, int tseg1, int tseg2,
                      int sjw)
{
    uint16_t value = 0;
    uint8_t flag = 0;
    if (!dataRateTuning(dataBitRate, value, flag))
        return false;
    Record r = channelCommand(CmdCanDataBitTiming, channel);
    r.b[3] = uint8_t(prescaler - 1);
    r.b[4] = uint8_t(tseg1 - 1);
    r.b[5] = uint8_t(tseg2 - 1);
    r.b[6] = uint8_t(sjw - 1);
    r.put16(12, value);
    r.b[14] = flag;
    out = r;
    return true;
}

Record canDriverMode(uint8_t channel, uint8_t mode)
{
    Record r = channelCommand(CmdCanDriverMode, channel);
    r.b[3] = mode;
    return r;
}

Record linOpen(uint8_t channel, uint8_t clockMHz, bool master)
{
    Record r = channelCommand(CmdLinOpen, channel);
    r.b[3] = clockMHz;
    r.b[4] = master ? 1 : 0;
    return r;
}

Record linBitRate(uint8_t channel, uint16_t bitRate)
{
    Record r = channelCommand(CmdLinBitRate, channel);
    r.put16(4, bitRate);
    return r;
}

Record linResponse(uint8_t channel, uint8_t id, uint32_t flags, const uint8_t* data, uint32_t length)
{
    Record r = command(CmdLinResponse);
    const uint32_t n = std::min<uint32_t>(length, 8);
    r.b[2] = id & 0x3F;
    r.put32(4, flags);
    r.b[8] = uint8_t(n);
    r.b[9] = channel;
    if (data && n)
        std::memcpy(r.b + 10, data, n);
    return r;
}

Record linClearResponse(uint8_t channel, uint8_t id)
{
    Record r = channelCommand(CmdLinClearResponse, channel);
    r.b[3] = id & 0x3F;
    return r;
}

Record linMasterFrame(uint8_t channel, uint8_t id, uint32_t flags, const uint8_t* data, uint32_t length)
{
    Record r = command(CmdLinMasterTx);
    const uint32_t n = std::min<uint32_t>(uint8_t(length), 8);
    r.b[2] = id;
    r.put32(4, flags & 0xFF);
    r.b[8] = uint8_t(n);
    r.b[9] = channel;
    if (data && n)
        std::memcpy(r.b + 10, data, n);
    return r;
}

Record linHeader(uint8_t channel, uint8_t id, uint32_t requestValue)
{
    Record r = command(CmdLinMasterTx);
    r.b[2] = id;
    r.b[3] = 1;
    r.put32(4, requestValue);
    r.b[9] = channel;
    return r;
}

Record classicTx(uint8_t transactionId, uint32_t id, uint32_t recordFlags, uint32_t length, uint8_t channel,
                 const uint8_t* data)
{
    Record r = command(TxClassic);
    r.b[1] = transactionId;
    r.put32(2, id);
    r.put32(6, recordFlags);
    r.b[10] = uint8_t(length & 0x0F);
    r.b[11] = channel;
    if (data)
        std::memcpy(r.b + 12, data, std::min<uint32_t>(length, 8));
    return r;
}

int fdTx(Record out[3], uint8_t transactionId, uint32_t id, uint32_t recordFlags, uint32_t length, uint8_t channel,
         const uint8_t* data)
{
    length = std::min<uint32_t>(length, 64);
    Record& p1 = out[0];
    p1 = command(TxFd1);
    p1.b[1] = transactionId;
    p1.put32(2, id);
    p1.put32(6, recordFlags);
    p1.b[10] = uint8_t(length);
    p1.b[11] = channel;
    if (data)
        std::memcpy(p1.b + 12, data, std::min<uint32_t>(length, 20));
    if (length <= 20)
        return 1;
    Record& p2 = out[1];
    p2 = command(TxFd2);
    p2.b[1] = transactionId;
    p2.b[2] = uint8_t(length);
    p2.b[3] = channel;
    if (data)
        std::memcpy(p2.b + 4, data + 20, std::min<uint32_t>(length, 48) - 20);
    if (length <= 48)
        return 2;
    Record& p3 = out[2];
    p3 = command(TxFd3);
    p3.b[1] = transactionId;
    p3.b[2] = uint8_t(length);
    p3.b[3] = channel;
    if (data)
        std::memcpy(p3.b + 4, data + 48, length - 48);
    return 3;
}

DeviceInfo readDeviceInfo(const Record& reply)
{
    DeviceInfo info;
    info.capabilities = reply.get32(4);
    info.firmwareVersion = reply.get32(8);
    info.serialNumber = reply.get32(12);
    info.canChannels = reply.b[16];
    info.linChannels = reply.b[17];
    info.clockKHz = reply.get16(20);
    return info;
}

Record deviceInfoReply(const DeviceInfo& info)
{
    Record r = command(Reply);
    r.b[2] = CmdDeviceInfo;
    r.put32(4, info.capabilities);
    r.put32(8, info.firmwareVersion);
    r.put32(12, info.serialNumber);
    r.b[16] = uint8_t(info.canChannels);
    r.b[17] = uint8_t(info.linChannels);
    r.put16(20, uint16_t(info.clockKHz));
    return r;
}

CanOpenReply readCanOpenReply(const Record& reply)
{
    CanOpenReply open;
    open.startTimeUs = reply.get64(4);
    open.maxOutstanding = reply.get16(12);
    open.divisor = reply.b[14] ? reply.b[14] : 1;
    return open;
}

int64_t readChannelClockUs(const Record& reply)
{
    const int64_t ticks = int64_t(reply.get64(4));
    const int64_t perUs = reply.b[17] ? reply.b[17] : 1;
    return ticks / perUs;
}

int readDebugText(const Record& record, char text[31])
{
    int n = 0;
    while (n < 30 && record.b[2 + n] != 0) {
        text[n] = char(record.b[2 + n]);
        ++n;
    }
    text[n] = 0;
    return n;
}

ClockRecord readClockRecord(const uint8_t* bytes16)
{
    ClockRecord c;
    c.valid = bytes16[0] == ClockRecordMarker;
    c.ticks = get64(bytes16 + 6);
    c.ticksPerUs = bytes16[14];
    c.overflows = bytes16[15];
    return c;
}

uint8_t linProtectedId(uint8_t id)
{
    id &= 0x3F;
    auto bit = [id](int n) { return (id >> n) & 1; };
    const int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
    const int p1 = !(bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
    return uint8_t(id | (p0 << 6) | (p1 << 7));
}

namespace {
uint8_t carrySum(unsigned sum, const uint8_t* data, int length)
{
    for (int i = 0; i < length; ++i) {
        sum += data[i];
        if (sum > 255)
            sum -= 255;
    }
    return uint8_t(~sum);
}
} // namespace

uint8_t linClassicChecksum(const uint8_t* data, int length)
{
    return carrySum(0, data, length);
}

uint8_t linEnhancedChecksum(uint8_t protectedId, const uint8_t* data, int length)
{
    return carrySum(protectedId, data, length);
}

} // namespace KyKelo
