#ifndef FAKECANLIB_H
#define FAKECANLIB_H

// Control calls of the simulated CANlib (fake_canlib). The CANlib entry
// points it exports are declared in the driver's own table
// (kykvasercanlib.h); these are for the tests, which resolve them with dlsym
// from the same library the driver loaded.
//
// Bus model: every channel belongs to a bus (channels 0 and 1 share bus 0 at
// start). A frame written on a handle that is on bus reaches every other
// on-bus handle of the same bus (a handle of the writer's own channel only
// while its local transmit echo, canIoCtl 32, is on), and comes back to its
// writer flagged 0x40 when transmit acknowledges were asked for (canIoCtl 7). The device clock
// counts microseconds on the host's monotonic clock from a settable value
// and is reported modulo 2^32. A write with canMSG_ERROR_FRAME (0x20) puts
// an error frame on the bus (read as flags 0x20, id 0, no data), whatever
// identifier and data it carried; the default channels can generate error
// frames (capability 0x10).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Back to two looped FD channels, clock 0, no scripted status, counts 0.
void fake_reset(void);
// Adds a channel; returns its number. transceiver -1 answers item 17 with
// "not implemented"; clockInfo 0 answers item 46 with "not implemented".
int fake_add_channel(const char* name, int bus, int transceiver, uint64_t upc, uint64_t serial,
                     uint32_t capabilities, int clockInfo);
// Removes every channel after the first count.
void fake_truncate_channels(int count);
void fake_set_serial(int channel, uint64_t serial);
// Sets the device clock to the value now (µs).
void fake_set_clock(uint64_t us);
// Clock frequency of a channel: numerator, denominator, power of ten.
void fake_set_clock_info(int channel, uint32_t numerator, uint32_t denominator, int32_t power);
// A status the named call returns from now on (0: normal behaviour). For
// canGetChannelData "item" selects the item (-1 every item).
void fake_set_status(const char* call, int item, int status);
// Number of calls of a named entry point since fake_reset.
int fake_call_count(const char* call);
// Whether the TQ bus parameter calls exist (-32 when not).
void fake_set_tq_supported(int supported);
// Transmit queue of a channel full (writes answer -13, or -7 after waiting).
void fake_set_tx_full(int channel, int full);
// Channel bus-off: writes refused with the hardware error (-15).
void fake_set_bus_off(int channel, int off);
// Receive queue length of a channel's handles before frames are dropped
// (the next frame read carries 0x400, software overrun).
void fake_set_rx_capacity(int capacity);
// Puts an error frame (0x20 with the given error flags) on a bus.
void fake_put_error_frame(int bus, unsigned int flags);
// The last bus parameter call on a channel: its name and up to 12 values
// (returns the number of values; 0 and "" when none).
int fake_last_bus_params(int channel, char* name, int nameSize, long* values);
// Current TQ blocks of a channel (6 values each).
void fake_get_tq(int channel, int* nominal, int* data);
// Open flags of the channel's newest handle (-1 none).
int fake_open_flags(int channel);
// Number of open handles.
int fake_open_handles(void);

#ifdef __cplusplus
}
#endif

#endif // FAKECANLIB_H
