#ifndef KYKELORECORD_H
#define KYKELORECORD_H

// The records host and Kelo interface exchange: 32-byte records on the bulk
// endpoints, a 16-byte clock record on the interrupt endpoint. Multi-byte
// fields little-endian, bytes not named zero. Plain C++ (no Qt): the
// builders and readers are shared by the driver, kelotool and the tests'
// simulated interface.

#include <cstdint>
#include <cstring>

namespace KyKelo {

constexpr int RecordSize = 32;
constexpr int ClockRecordSize = 16;
constexpr int ClockRecordMarker = 16;

// USB identity of the interfaces: one vendor id for all models (the udev
// rule 60-pelkora-kelo.rules beside this file names the same value).
constexpr uint16_t UsbVendorId = 0x6d6b;
constexpr uint16_t ProductMonado = 20;
constexpr uint16_t ProductTetrado = 21;
constexpr uint16_t ProductTetradoMPCIe = 22;

enum RecordType : uint8_t {
    CmdReset = 0x00,
    CmdDeviceInfo = 0x01,
    CmdCanOpen = 0x02,
    CmdCanClose = 0x03,
    Reply = 0x04,
    CmdCanBusOn = 0x05,
    CmdCanBusOff = 0x06,
    CmdCanBitTiming = 0x07,
    TxClassic = 0x08,
    CmdReadClock = 0x0A,
    DebugText = 0x0B,
    TxAck = 0x0C,
    RxClassic = 0x0D,
    CmdStartClock = 0x0E,
    CmdStopClock = 0x0F,
    RxFd1 = 0x11,
    RxFd2 = 0x12,
    RxFd3 = 0x13,
    TxFd1 = 0x14,
    TxFd2 = 0x15,
    TxFd3 = 0x16,
    CmdLinOpen = 0x18,
    CmdLinClose = 0x19,
    CmdLinBitRate = 0x1A,
    CmdLinBusOn = 0x1B,
    CmdLinBusOff = 0x1C,
    CmdLinResponse = 0x1D,
    CmdLinClearResponse = 0x1E,
    CmdLinClearAll = 0x1F,
    CmdLinMasterTx = 0x20,
    LinTxDone = 0x21,
    LinFrame = 0x22,
    CmdStartFirmware = 0x23,
    CmdReadFlashPage = 0x24,
    FlashChunk = 0x25,
    CmdWritePageChunk = 0x26,
    CmdEraseFlashPage = 0x27,
    CmdWriteFlashPage = 0x28,
    CmdFinishFirmware = 0x29,
    CmdCanDataBitTiming = 0x2A,
    CmdLinRestart = 0x2B,
    CmdCanDriverMode = 0x2C
};

// Frame flags of the records (b6-9 of transmit records, b3 of received ones).
enum RecordFlag : uint8_t {
    RecRemote = 0x01, // a remote request: its length is the DLC, no data bytes
    RecStandard = 0x02,
    RecExtended = 0x04,
    RecFd = 0x08,
    RecBrs = 0x10,
    RecError = 0x20,
    RecEcho = 0x40,
    RecOverrun = 0x80
};

struct Record
{
    uint8_t b[RecordSize] = {};

    uint8_t type() const { return b[0]; }
    void put16(int at, uint16_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    void put32(int at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    void put64(int at, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    uint16_t get16(int at) const { return uint16_t(b[at] | (b[at + 1] << 8)); }
    uint32_t get32(int at) const
    {
        return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
    }
    uint64_t get64(int at) const { return uint64_t(get32(at)) | (uint64_t(get32(at + 4)) << 32); }
};

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

// Command records (byte 1, the sequence number, is stamped when sent).
Record command(uint8_t type);
Record channelCommand(uint8_t type, uint8_t channel);
Record canOpen(uint8_t channel, uint8_t clockMHz, bool canFd, bool nonIso);
// Nominal timing of channels 0-3 (b3-6), from prescaler, tseg1, tseg2, SJW.
Record canBitTiming(uint8_t channel, int prescaler, int tseg1, int tseg2, int sjw);
// Nominal timing of channels 4 and above: clock select and two timing words.
Record canBitTimingEcan(uint8_t channel, bool clock35MHz, int prescaler, int tseg1, int tseg2, int sjw);
uint16_t ecanTimingWord1(int prescaler, int sjw);
uint16_t ecanTimingWord2(int tseg1, int tseg2);
// The data-rate tuning of a CAN FD data bit rate; false for rates not in
// the interface's table.
bool dataRateTuning(uint32_t dataBitRate, uint16_t& value, uint8_t& flag);
// Record 0x2A; false (record untouched) when the data bit rate has no tuning.
bool canDataBitTiming(Record& out, uint8_t channel, uint32_t dataBitRate, int prescaler, int tseg1, int tseg2,
                      int sjw);
Record canDriverMode(uint8_t channel, uint8_t mode);
Record linOpen(uint8_t channel, uint8_t clockMHz, bool master);
Record linBitRate(uint8_t channel, uint16_t bitRate);
Record linResponse(uint8_t channel, uint8_t id, uint32_t flags, const uint8_t* data, uint32_t length);
Record linClearResponse(uint8_t channel, uint8_t id);
Record linMasterFrame(uint8_t channel, uint8_t id, uint32_t flags, const uint8_t* data, uint32_t length);
Record linHeader(uint8_t channel, uint8_t id, uint32_t requestValue);

// Classic transmit record: b10 carries length & 0x0F, at most 8 data bytes.
Record classicTx(uint8_t transactionId, uint32_t id, uint32_t recordFlags, uint32_t length, uint8_t channel,
                 const uint8_t* data);
// CAN FD transmission in one to three records; returns the number written
// to out (1 up to 20 bytes, 2 up to 48, 3 above).
int fdTx(Record out[3], uint8_t transactionId, uint32_t id, uint32_t recordFlags, uint32_t length, uint8_t channel,
         const uint8_t* data);

// Replies.
struct DeviceInfo
{
    uint32_t capabilities = 0;
    uint32_t firmwareVersion = 0;
    uint32_t serialNumber = 0;
    int canChannels = 0;
    int linChannels = 0;
    uint32_t clockKHz = 0;
};
DeviceInfo readDeviceInfo(const Record& reply);
Record deviceInfoReply(const DeviceInfo& info);

struct CanOpenReply
{
    uint64_t startTimeUs = 0;
    uint16_t maxOutstanding = 0;
    uint8_t divisor = 1; // 0 in the record counts as 1
};
CanOpenReply readCanOpenReply(const Record& reply);
// Microseconds of a channel-clock reply (ticks / ticks per µs, 0 counts as 1).
int64_t readChannelClockUs(const Record& reply);

// The text of a debug record: bytes 2-31 Latin-1, ended by a zero byte;
// writes at most 30 characters and a terminating zero into text[31].
int readDebugText(const Record& record, char text[31]);

struct ClockRecord
{
    bool valid = false; // b0 is 16
    uint64_t ticks = 0;
    uint8_t ticksPerUs = 0;
    uint8_t overflows = 0;
};
ClockRecord readClockRecord(const uint8_t* bytes16);

// LIN protected identifier (parity bits 6 and 7) and checksums.
uint8_t linProtectedId(uint8_t id);
uint8_t linClassicChecksum(const uint8_t* data, int length);
uint8_t linEnhancedChecksum(uint8_t protectedId, const uint8_t* data, int length);

} // namespace KyKelo

#endif // KYKELORECORD_H
