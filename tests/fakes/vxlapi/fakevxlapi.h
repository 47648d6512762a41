#ifndef FAKEVXLAPI_H
#define FAKEVXLAPI_H

// Control calls of the simulated XL Driver Library (the tests resolve them
// with dlsym from the same library the driver loads).
//
// The simulation: every channel of the configuration sits on one bus; a
// frame transmitted on one channel is received by every activated port of
// the other channels (ports opened with interface version 4 also get the
// sender's transmit confirmation, tag 0x404). Time stamps come from one
// device clock in ns. Statuses of any entry point can be scripted.

#include <stdint.h>

#define FAKE_XL_EXPORT extern "C" __attribute__((visibility("default")))

// Back to two CAN FD channels of one interface ("VN1630A Channel 1" and
// "VN1630A Channel 2", serial 12345) followed by two Ethernet channels of
// another ("VN5610A Channel 1" and "VN5610A Channel 2" at positions 2 and 3,
// serial 54321, MAC 02:00:5e:10:00:<position>; the first with its link up
// on an IEEE PHY at 100 Mbit/s on RJ45, the second up on BroadR-Reach at
// 100 Mbit/s, clock master, on D-Sub), no ports, no scripts, counters
// zero, the clock at the host's monotonic time.
FAKE_XL_EXPORT void fake_xl_reset(void);
// Appends a configuration entry; returns its position.
FAKE_XL_EXPORT int fake_xl_add_channel(const char* name, unsigned serialNumber, unsigned busCapabilities,
                                       unsigned channelCapabilities);
// Sets the serial number of a configuration entry.
FAKE_XL_EXPORT void fake_xl_set_serial(int position, unsigned serialNumber);
// The next count calls of the named entry point return status (count -1:
// until reset).
FAKE_XL_EXPORT void fake_xl_script_status(const char* function, int status, int count);
// Calls of the named entry point since the last reset.
FAKE_XL_EXPORT int fake_xl_call_count(const char* function);
// The last value an entry point was given, by key: "openPort.queueSize",
// "openPort.version", "openPort.busType", "openPort.accessMask",
// "notification.level", "bitrate", "output", "activate.busType",
// "activate.flags", "fd.arbitrationBitRate", "fd.sjwAbr", "fd.tseg1Abr",
// "fd.tseg2Abr", "fd.dataBitRate", "fd.sjwDbr", "fd.tseg1Dbr", "fd.tseg2Dbr",
// "fd.options", "tx.transId", "tx.flags"; -1 when never given.
FAKE_XL_EXPORT long long fake_xl_last_value(const char* key);
// The application name of the last xlOpenPort.
FAKE_XL_EXPORT const char* fake_xl_last_app_name(void);
// Sets the device clock to timeInNs now; it runs on from there.
FAKE_XL_EXPORT void fake_xl_set_time_ns(uint64_t timeInNs);
// Transmits on the channel are refused with XL_ERR_TX_NOT_POSSIBLE.
FAKE_XL_EXPORT void fake_xl_set_bus_off(int position, int on);
// Transmits on the channel are refused with XL_ERR_QUEUE_IS_FULL; clearing
// it signals the channel's ports (room in the transmit queue).
FAKE_XL_EXPORT void fake_xl_set_tx_full(int position, int on);
// Another node on the bus sends a frame that the channel's ports receive.
// msgFlags are the receiving port's own (classic or CAN FD receive flags);
// dlc is the raw DLC code.
FAKE_XL_EXPORT void fake_xl_inject_frame(int position, unsigned id, unsigned msgFlags, unsigned dlc,
                                         const uint8_t* data, unsigned length);
// An error frame seen by the channel (CAN FD ports: tag 0x401 with code).
FAKE_XL_EXPORT void fake_xl_inject_error(int position, int errorCode);
// A chip state event.
FAKE_XL_EXPORT void fake_xl_inject_chip_state(int position, int busStatus, int rxErrors, int txErrors);
// A timer event (classic ports only).
FAKE_XL_EXPORT void fake_xl_inject_timer(int position);
// An event of another tag (CAN FD ports).
FAKE_XL_EXPORT void fake_xl_inject_fd_tag(int position, unsigned tag);
// Open ports.
FAKE_XL_EXPORT int fake_xl_open_ports(void);

// ---- Ethernet ----
// Ports opened with bus type 0x1000 take only Ethernet channels; their
// queue size is in bytes (events of sizeof(XLethEvent)).

// Appends an Ethernet channel (link as the first default one); returns
// its position.
FAKE_XL_EXPORT int fake_xl_add_eth_channel(const char* name, unsigned serialNumber);
// Sets the link fields of a configuration entry.
FAKE_XL_EXPORT void fake_xl_set_eth_link(int position, int link, int phy, int speed, int connector, int clockMode);
// count events with the tag, seen on the channel, into every activated
// Ethernet port of it: frame (destination MAC onwards, length bytes, cut
// to the event's frame area) with dataLength written as the event's data
// length as given (a frame's own is length - 12). Each stamped with the
// device clock. A full queue drops the event. Returns the events queued.
FAKE_XL_EXPORT long long fake_xl_eth_inject(int position, unsigned tag, const uint8_t* frame, unsigned length,
                                            unsigned dataLength, long long count);
// Events waiting in all Ethernet ports.
FAKE_XL_EXPORT int fake_xl_eth_pending(void);
// The calls of "xlEthSetBypass" ("mask/userHandle/mode" each) or
// "xlEthSetConfig" ("mask/userHandle/speed,duplex,connector,phy,clockMode,
// mdiMode,brPairs" each) since the last reset, in order, joined by ";".
FAKE_XL_EXPORT const char* fake_xl_eth_calls(const char* function);

#endif // FAKEVXLAPI_H
