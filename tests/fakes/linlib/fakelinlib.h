#ifndef FAKELINLIB_H
#define FAKELINLIB_H

// Control calls of the simulated LINlib (fake_linlib). The LINlib entry
// points it exports are declared in the driver's own table
// (kykvaserlinlib.h); these are for the tests, which resolve them with dlsym
// from the same library the driver loaded.
//
// Channels are the simulated CANlib's (it is linked, so both are one
// process-wide simulation): linOpenChannel accepts a CANlib channel whose
// transceiver type is 19 or 24. Every open LIN handle that is on bus sits on
// one LIN bus. A master's frame reaches every other on-bus handle flagged
// received (0x02) and comes back to the master flagged transmitted (0x01).
// A master's header is answered by the first on-bus slave holding a
// response for the id (6 bits): the slave reads it flagged transmitted,
// every other on-bus handle flagged received; with no response every on-bus
// handle reads the id with length 0 flagged no data (0x08). A wake-up reaches
// the others flagged 0x04 | 0x02 and the sender 0x04 | 0x01. The timer
// counts milliseconds on the host's monotonic clock from a settable value.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// No handles, timer 0, no scripted status, counts 0.
void fake_lin_reset(void);
// A status the named call returns from now on (0: normal behaviour).
void fake_lin_set_status(const char* call, int status);
// Number of calls of a named entry point since fake_lin_reset.
int fake_lin_call_count(const char* call);
// Sets the timer to the value now (ms).
void fake_lin_set_timer(uint64_t ms);
// Flags of the newest linOpenChannel on a CANlib channel (-1 none).
int fake_lin_open_flags(int channel);
// The last linSetBitrate value of the channel's open handle (0 none).
int fake_lin_bitrate(int channel);
// Whether the channel's open handle holds a response for id.
int fake_lin_has_response(int channel, unsigned int id);
// Queues a frame with LINlib flags on the channel's open handle; -1 when
// the channel is not open.
int fake_lin_put_frame(int channel, unsigned int id, const unsigned char* data, unsigned int length,
                       unsigned int flags);
// The time-out of the last linWriteSync (ms).
unsigned long fake_lin_last_sync_timeout(void);
// Number of open handles.
int fake_lin_open_handles(void);

#ifdef __cplusplus
}
#endif

#endif // FAKELINLIB_H
