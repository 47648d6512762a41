#ifndef FAKEPASSTHRU_H
#define FAKEPASSTHRU_H

#include <stdint.h>

// Control calls of the simulated PassThru (SAE J2534-1 04.04) library.
// Tests reach them with dlsym on the library the driver loaded (the same
// file, so the same copy).
//
// The simulation: one device (PassThruOpen gives id 1; a second open while
// it is open gives ERR_DEVICE_IN_USE) with two CAN ports joined by one bus
// and a K-line with a scripted peer. A CAN connection picks its port with
// the connect flag 0x1000000 << port (port 0 or 1, one bit). A message
// written on one port's connection reaches the other port's connection with
// receive status 0 (0x100 for a 29-bit frame) and comes back to the writer
// with receive status 0x1 added while its LOOPBACK parameter (3) is 1. A
// connection receives only what one of its pass filters lets through (a
// CAN filter applies to frames of its own identifier length, flag 0x100);
// with none it receives nothing. Every message is stamped with the device
// clock (µs since PassThruOpen). Receive queues hold 8192 messages; more
// are dropped and counted, and the connection's next PassThruReadMsgs
// answers ERR_BUFFER_OVERFLOW (18) with the messages it read.
//
// Failing calls set the text PassThruGetLastError gives: "<entry point>:
// <error name>", e.g. "PassThruWriteMsgs: ERR_BUFFER_FULL".
extern "C" {

// Back to the start: device closed, no connections, no scripts, no peer
// replies, log and counters empty.
void fake_pt_reset(void);
// After `after` more calls of `function` ("PassThruWriteMsgs", ...) have
// done their work, the next `count` calls give `status` instead (-1: every
// call until reset).
void fake_pt_script_status(const char* function, int32_t status, int count, int after);
// The next PassThruConnect takes delayInMs before it does its work, as a
// real interface may take a good part of a second to connect.
void fake_pt_delay_connect(uint32_t delayInMs);
// Puts a message straight into the receive queue of the connection of
// `protocol` on `port` (CAN 0 or 1; the K-line ignores it), past its filters.
// 0 done, -1 no such connection.
int fake_pt_inject(uint32_t protocol, int port, uint32_t rxStatus, const uint8_t* data, uint32_t size);
// The K-line peer answers a written message of exactly these bytes with the
// reply (queued for the K-line connection, through its filters).
void fake_pt_kline_reply(const uint8_t* request, uint32_t requestSize, const uint8_t* reply, uint32_t replySize);
// The index-th message written on a K-line connection since reset: its size
// (bytes copied to buffer up to bufferSize), -1 when there is none.
int fake_pt_kline_written(int index, uint8_t* buffer, uint32_t bufferSize);
// Every call since reset except PassThruReadMsgs and PassThruWriteMsgs, one
// line each, e.g. "PassThruConnect(1, 5, 0x1000800, 500000) = 0 -> 1";
// copied to buffer (0-terminated, cut to bufferSize); the full length.
int fake_pt_log(char* buffer, int bufferSize);
// Calls of an entry point since reset.
int fake_pt_call_count(const char* function);
int fake_pt_device_open(void);
// Channel id of the connection of `protocol` on `port`; 0 when none.
uint32_t fake_pt_connection(uint32_t protocol, int port);
// A configuration parameter of a connection; -1 when never set.
int64_t fake_pt_config(uint32_t channelId, uint32_t parameter);
// Messages waiting in a connection's receive queue; dropped ones in total.
int fake_pt_queued(uint32_t channelId);
int fake_pt_dropped(void);
}

#endif // FAKEPASSTHRU_H
