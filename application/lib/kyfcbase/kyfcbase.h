// KyFCBase: Elektrobit's fcBase library, opened with dlopen ("libfcbase.so",
// or the file named by PELKORA_FCBASE) and its entry points taken by name
// into one table. Opened once per process; the table never changes after.
// Only the calls, records and packet fields the FlexCard drivers use are
// declared here.
#ifndef KYFCBASE_H
#define KYFCBASE_H

#include "kyfcbase_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <cstring>

namespace KyFCBase {

// Every call's result; its kind comes from getErrorType.
using Result = uint32_t;
// The library's opaque handle of an open board.
using Handle = void*;

// Kinds of getErrorType.
constexpr uint32_t KindNote = 1;
constexpr uint32_t KindWarning = 2;
constexpr uint32_t KindError = 3;

// Kinds of freeMemory.
constexpr uint32_t FreeText = 0;
constexpr uint32_t FreePackets = 2;
constexpr uint32_t FreeInfoList = 4;

// One board of the enumeration: identifier first, serial number, link.
struct InfoHwSw
{
    uint32_t identifier;
    uint32_t reserved;
    uint64_t serialNumber;
    InfoHwSw* next;
};

// One packet of fcbReceive's chain; the body's layout depends on the type.
struct Packet
{
    uint32_t type;
    const uint8_t* body;
    Packet* next;
};

// Packet types.
constexpr uint32_t PacketInfo = 1;
constexpr uint32_t PacketFlexRayFrame = 2;
constexpr uint32_t PacketError = 3;
constexpr uint32_t PacketStatus = 4;
constexpr uint32_t PacketTrigger = 5;
constexpr uint32_t PacketTxAcknowledge = 6;
constexpr uint32_t PacketNMVector = 7;
constexpr uint32_t PacketNotification = 8;
constexpr uint32_t PacketTriggerEx = 9;
constexpr uint32_t PacketCANFrame = 10;
constexpr uint32_t PacketCANError = 11;

// Byte offsets of the body fields read (32-bit little-endian words unless
// said otherwise). FlexRay packets carry the index of the controller they
// belong to (a board delivers the packets of all its controllers in one
// stream).
namespace Body {
// Info (type 1): byte 0 cycle.
constexpr int InfoCycle = 0, InfoTime = 4, InfoAB = 8, InfoCD = 12, InfoController = 16;
// FlexRay frame (type 2): pointer to the payload at 8.
constexpr int FrameHeader = 0, FramePayload = 8, FrameChannel = 16, FrameStatus = 20, FrameTime = 24,
              FrameController = 28;
// Error (type 3) and status (type 4).
constexpr int EventType = 0, EventTime = 4, EventCycle = 8, EventDetail = 12, EventController = 16;
// Transmit acknowledge (type 6): pointer to the payload at 24.
constexpr int AckTime = 4, AckCycle = 8, AckHeader = 12, AckPayload = 24, AckChannel = 32, AckController = 36;
// CAN frame (type 10): bytes 20-27 data.
constexpr int CANId = 0, CANTime = 4, CANFlags = 8, CANController = 16, CANData = 20;
// CAN error (type 11).
constexpr int CANErrorType = 0, CANErrorTime = 8, CANErrorController = 20;
} // namespace Body

inline uint32_t word(const uint8_t* body, int offset)
{
    uint32_t value;
    std::memcpy(&value, body + offset, sizeof(value));
    return value;
}

inline const uint8_t* pointer(const uint8_t* body, int offset)
{
    const uint8_t* value;
    std::memcpy(&value, body + offset, sizeof(value));
    return value;
}

// Sizes of the configuration records.
constexpr int FlexRayConfigWords = 69;
constexpr int BufferWords = 8;
constexpr int CANConfigWords = 9;
constexpr int CANTxFifoWords = 6;

struct Api
{
    uint32_t (*getErrorType)(Result code);
    Result (*getErrorText)(Result code, char** text);
    Result (*freeMemory)(uint32_t kind, void* memory);

    Result (*getEnumFlexCardsV3)(InfoHwSw** list, uint32_t withDetails);
    Result (*open)(Handle* handle, uint32_t identifier);
    Result (*setContinueOnPacketOverflow)(Handle handle, uint32_t on);
    Result (*close)(Handle handle);
    // counts: byte 0 FlexRay controllers, byte 1 CAN controllers.
    Result (*getNumberCcs)(Handle handle, uint32_t* counts);
    Result (*resetTimestamp)(Handle handle);
    Result (*getCurrentTimeStamp)(Handle handle, uint32_t* timeInUs, uint32_t* second);
    Result (*receive)(Handle handle, Packet** packets);

    Result (*frSetCcConfiguration)(Handle handle, uint32_t controller, const uint32_t* words);
    Result (*frSetMsgBufCfgMode)(Handle handle, uint32_t mode);
    Result (*frResetMessageBuffers)(Handle handle, uint32_t controller);
    Result (*frConfigureMessageBuffer)(Handle handle, uint32_t controller, uint32_t* bufferId,
                                       const uint32_t* words);
    Result (*frMonitoringStart)(Handle handle, uint32_t controller, uint32_t mode, uint32_t zero, uint32_t restart,
                                uint32_t coldStart, uint32_t wakeup);
    // length in 16-bit words.
    Result (*frTransmit)(Handle handle, uint32_t controller, uint32_t bufferId, const uint8_t* payload,
                         uint8_t length);
    Result (*frReconfigureMessageBuffer)(Handle handle, uint32_t controller, uint32_t bufferId,
                                         const uint32_t* words);
    Result (*transmit)(Handle handle, uint32_t bufferId, const uint8_t* payload, uint8_t length);
    Result (*frMonitoringStop)(Handle handle, uint32_t controller);

    Result (*canSetCcConfiguration)(Handle handle, uint32_t controller, const uint32_t* words);
    Result (*canSetMessageBuffer)(Handle handle, uint32_t controller, uint32_t bufferId, const uint32_t* words,
                                  uint32_t on);
    Result (*canSetTxFifoConfiguration)(Handle handle, uint32_t controller, const uint32_t* words);
    Result (*canMonitoringStart)(Handle handle, uint32_t controller, uint32_t zero, uint32_t silent);
    Result (*canTxFifoTransmit)(Handle handle, uint32_t controller, uint32_t identifier, uint32_t extended,
                                const uint8_t* data, uint8_t length);
    Result (*canMonitoringStop)(Handle handle, uint32_t controller);
};

// The library file tried: PELKORA_FCBASE when set, else "libfcbase.so".
KYFCBASE_EXPORT QByteArray libraryPath();

// The table, loading the library on the first call; null when the library
// or one of its entry points is missing, with the loader's reason in *error
// on every call after a failure (the library is tried once per process).
// Any thread.
KYFCBASE_EXPORT const Api* api(QString* error = nullptr);

// The kind of a result (1 note, 2 warning, 3 error, else success); success
// when the library is not loaded.
KYFCBASE_EXPORT uint32_t errorKind(Result code);
inline bool isError(Result code)
{
    return errorKind(code) == KindError;
}

} // namespace KyFCBase

#endif // KYFCBASE_H
