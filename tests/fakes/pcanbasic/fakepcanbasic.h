#ifndef FAKEPCANBASIC_H
#define FAKEPCANBASIC_H

#include <stdint.h>

// Control calls of the simulated PCAN-Basic library. Tests reach them with
// dlsym on the library the driver loaded (the same file, so the same copy).
//
// The simulation: USB channel handles 0x51 and 0x52 are present at start and
// joined by one bus; a message written on an initialised channel lands in
// the receive queue of every other initialised channel of the bus, stamped
// with the device clock (microseconds, running with the host's monotonic
// clock from a settable value). Each channel's receive queue holds 4096
// messages; a message that finds it full is dropped and the next read
// reports a receive-queue overrun (0x40) with its message. CAN_GetValue of
// the receive event (4 bytes) gives a descriptor of the channel's own that
// is readable while its receive queue holds messages (what a library that
// keeps the notification to itself hands out).
extern "C" {

// Back to the start state: channels 0x51 and 0x52 (named "PCAN-USB"), all
// queues empty, nothing initialised, no scripted statuses, counters zero,
// device clock restarted at 0.
void fake_pcan_reset(void);
// Adds (or makes available again) a channel with that handle and hardware
// name; it joins the bus.
void fake_pcan_add_channel(uint16_t handle, const char* name);
void fake_pcan_remove_channel(uint16_t handle);
// Device clock: reads timeInUs now and runs on from there (running) or
// stands still at it.
void fake_pcan_set_clock_us(uint64_t timeInUs, int running);
uint64_t fake_pcan_clock_us(void);
// The next `count` calls of `function` ("CAN_Write", "CAN_Read", ...) give
// `status` instead of doing their work (-1: every call until reset).
void fake_pcan_script_status(const char* function, uint32_t status, int count);
// Bus-off: writes on that channel are refused with 0x10 (PCAN_ERROR_BUSOFF).
void fake_pcan_set_bus_off(uint16_t handle, int busOff);
// Puts a message straight into a channel's receive queue; `readStatus`
// is what CAN_Read gives with it (0, 0x2 controller overrun, 0x40 queue
// overrun). A length above 8 is kept as given.
void fake_pcan_inject(uint16_t handle, uint32_t id, uint8_t type, uint8_t length, const uint8_t* data,
                      uint32_t readStatus);
// Calls of an entry point so far.
int fake_pcan_call_count(const char* function);
// Values last accepted by CAN_Initialize and CAN_SetValue on a channel.
uint16_t fake_pcan_bitrate(uint16_t handle);
int fake_pcan_listen_only(uint16_t handle);
int fake_pcan_initialized(uint16_t handle);
int fake_pcan_queued(uint16_t handle);
}

#endif // FAKEPCANBASIC_H
