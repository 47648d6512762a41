// The SAE J2534-1 (04.04) PassThru interface as this driver calls it: the
// message structure, the numbers it uses and the entry points' types. There
// is no Linux ABI for PassThru libraries; this takes every C `unsigned long`
// of the published interface as a 32-bit value and every result as a 32-bit
// int (an LP64 library built with `unsigned long` does not fit).
#ifndef KYPASSTHRU_H
#define KYPASSTHRU_H

#include <cstddef>
#include <cstdint>

namespace KyPassThru {

constexpr uint32_t MaxDataSize = 4128;

// One message (4152 bytes). For CAN the data start with the identifier, most
// significant byte first, and dataSize counts those 4 bytes.
struct Message
{
    uint32_t protocolId;
    uint32_t rxStatus;
    uint32_t txFlags;
    uint32_t timeStamp; // µs, the device's clock
    uint32_t dataSize;
    uint32_t extraDataIndex;
    uint8_t data[MaxDataSize];
};
static_assert(sizeof(Message) == 4152, "PassThru message is 4152 bytes");
static_assert(offsetof(Message, rxStatus) == 4 && offsetof(Message, txFlags) == 8, "PassThru message layout");
static_assert(offsetof(Message, timeStamp) == 12 && offsetof(Message, dataSize) == 16, "PassThru message layout");
static_assert(offsetof(Message, extraDataIndex) == 20 && offsetof(Message, data) == 24, "PassThru message layout");

// One configuration parameter of PassThruIoctl (SET_CONFIG) and the list of them.
struct Config
{
    uint32_t parameter;
    uint32_t value;
};
static_assert(sizeof(Config) == 8, "PassThru configuration parameter is 8 bytes");
struct ConfigList
{
    uint32_t numOfParams;
    Config* configPtr;
};

// Protocols.
constexpr uint32_t ProtocolIso9141 = 3;
constexpr uint32_t ProtocolCan = 5;

// Results.
constexpr int32_t NoError = 0;
constexpr int32_t ErrTimeout = 9;
constexpr int32_t ErrBufferEmpty = 16;
constexpr int32_t ErrBufferFull = 17;
constexpr int32_t ErrBufferOverflow = 18; // read: messages were lost; those read are still returned

// Connect flags, transmit flags and receive status bits.
constexpr uint32_t Can29BitId = 0x100;       // connect, transmit and receive
constexpr uint32_t Iso9141NoChecksum = 0x200; // connect
constexpr uint32_t CanIdBoth = 0x800;         // connect: 11- and 29-bit identifiers
constexpr uint32_t CanChannelBit0 = 0x1000000; // connect: the device's CAN channel 0; channel n is this << n
constexpr uint32_t TxMsgType = 0x1;           // receive: the echo of a message this connection sent

// Ioctls and their configuration parameters.
constexpr uint32_t IoctlSetConfig = 2;
constexpr uint32_t IoctlClearRxBuffer = 8;
constexpr uint32_t ParamDataRate = 1;
constexpr uint32_t ParamLoopback = 3;
constexpr uint32_t ParamParity = 22;
constexpr uint32_t ParityNone = 0, ParityOdd = 1, ParityEven = 2;

// Filter types.
constexpr uint32_t PassFilter = 1;

using OpenFn = int32_t (*)(void* name, uint32_t* deviceId);
using CloseFn = int32_t (*)(uint32_t deviceId);
using ConnectFn = int32_t (*)(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baudRate,
                              uint32_t* channelId);
using DisconnectFn = int32_t (*)(uint32_t channelId);
using ReadMsgsFn = int32_t (*)(uint32_t channelId, Message* messages, uint32_t* count, uint32_t timeoutInMs);
using WriteMsgsFn = int32_t (*)(uint32_t channelId, Message* messages, uint32_t* count, uint32_t timeoutInMs);
using StartPeriodicMsgFn = int32_t (*)(uint32_t channelId, Message* message, uint32_t* messageId,
                                       uint32_t intervalInMs);
using StopPeriodicMsgFn = int32_t (*)(uint32_t channelId, uint32_t messageId);
using StartMsgFilterFn = int32_t (*)(uint32_t channelId, uint32_t filterType, Message* mask, Message* pattern,
                                     Message* flowControl, uint32_t* filterId);
using StopMsgFilterFn = int32_t (*)(uint32_t channelId, uint32_t filterId);
using SetProgrammingVoltageFn = int32_t (*)(uint32_t deviceId, uint32_t pin, uint32_t voltage);
using ReadVersionFn = int32_t (*)(uint32_t deviceId, char* firmwareVersion, char* dllVersion, char* apiVersion);
using GetLastErrorFn = int32_t (*)(char* description); // description: at least 80 bytes
using IoctlFn = int32_t (*)(uint32_t channelId, uint32_t ioctlId, void* input, void* output);

// The fourteen entry points, in the order they are resolved.
struct Api
{
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    ConnectFn connect = nullptr;
    DisconnectFn disconnect = nullptr;
    ReadMsgsFn readMsgs = nullptr;
    WriteMsgsFn writeMsgs = nullptr;
    StartPeriodicMsgFn startPeriodicMsg = nullptr;
    StopPeriodicMsgFn stopPeriodicMsg = nullptr;
    StartMsgFilterFn startMsgFilter = nullptr;
    StopMsgFilterFn stopMsgFilter = nullptr;
    SetProgrammingVoltageFn setProgrammingVoltage = nullptr;
    ReadVersionFn readVersion = nullptr;
    GetLastErrorFn getLastError = nullptr;
    IoctlFn ioctl = nullptr;
};

} // namespace KyPassThru

#endif // KYPASSTHRU_H
