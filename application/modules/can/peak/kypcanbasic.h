// KyPCANBasic: PEAK's PCAN-Basic C library, opened with dlopen ("libpcanbasic.so",
// or the file named by PELKORA_PCANBASIC) and its entry points taken by name
// into one table. Opened once per process; the table never changes after.
#ifndef KYPCANBASIC_H
#define KYPCANBASIC_H

#include <QtCore/QString>

#include <cstdint>

namespace KyPCANBasic {

// A classic CAN message as the library reads and writes it (16 bytes).
struct Message
{
    uint32_t id;
    uint8_t type;   // TypeRemote | TypeExtended
    uint8_t length; // 0..8
    uint8_t data[8];
};
static_assert(sizeof(Message) == 16, "PCAN-Basic message is 16 bytes");

// Reception time: millis + millisOverflow * 2^32 milliseconds, plus micros.
struct TimeStamp
{
    uint32_t millis;
    uint16_t millisOverflow;
    uint16_t micros;
};
static_assert(sizeof(TimeStamp) == 8, "PCAN-Basic time stamp is 8 bytes");

constexpr uint8_t TypeRemote = 0x01;
constexpr uint8_t TypeExtended = 0x02;

// Status codes the driver tells apart.
constexpr uint32_t Ok = 0x0;
constexpr uint32_t ControllerOverrun = 0x2;  // the controller was read too late (message still delivered)
constexpr uint32_t ReceiveEmpty = 0x20;      // receive queue empty
constexpr uint32_t QueueOverrun = 0x40;      // receive queue overrun (message still delivered)
constexpr uint32_t TransmitFull = 0x80;      // transmit queue full, try again
constexpr uint32_t NotInitialized = 0x4000000; // the channel is not initialised (also: already initialised)

// Parameters of CAN_GetValue / CAN_SetValue.
constexpr uint8_t ParamReceiveEvent = 3;      // 8 bytes: the descriptor signalled on reception
constexpr uint8_t ParamListenOnly = 8;        // 4 bytes: 1 listen only, 0 normal
constexpr uint8_t ParamChannelCondition = 13; // 4 bytes: 1 available
constexpr uint8_t ParamHardwareName = 14;     // text, 100-byte buffer here

constexpr uint32_t ChannelAvailable = 1;

struct Api
{
    uint32_t (*initialize)(uint16_t handle, uint16_t bitrate, uint8_t hardwareType, uint32_t ioPort,
                           uint16_t interrupt);
    uint32_t (*uninitialize)(uint16_t handle);
    uint32_t (*read)(uint16_t handle, Message* message, TimeStamp* timeStamp);
    uint32_t (*write)(uint16_t handle, Message* message);
    uint32_t (*getValue)(uint16_t handle, uint8_t parameter, void* buffer, uint32_t length);
    uint32_t (*setValue)(uint16_t handle, uint8_t parameter, void* buffer, uint32_t length);
    uint32_t (*getErrorText)(uint32_t status, uint16_t language, char* buffer);
};

// The library file tried: PELKORA_PCANBASIC when set, else "libpcanbasic.so".
QByteArray libraryPath();

// The table, loading the library on the first call; null when the library
// or one of its entry points is missing, with the reason (dlerror's text)
// in *error on the call that tried. Later calls after a failure give null
// without trying again. Any thread.
const Api* api(QString* error = nullptr);

} // namespace KyPCANBasic

#endif // KYPCANBASIC_H
