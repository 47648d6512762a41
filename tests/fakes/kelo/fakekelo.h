#ifndef FAKEKELO_H
#define FAKEKELO_H

// Control entry points of the simulated Kelo interfaces (libfakekelo.so).
// The same library serves the driver as its USB backend
// (PELKORA_KELO_USB_BACKEND): kyusb_backend_* with libusb's signatures.
//
// Devices are described by a text, one "device key=value ..." line each
// (keys: product, serial, fw, can, lin, clock (kHz), maxout, clockms,
// driftppm, vendor, and the fault names below); at load the text is read
// from the file named in PELKORA_KELO_FAKE_CONFIG, so child processes see
// the same devices. Without it: one Tetrado (product 21, serial 1000, four
// CAN and two LIN channels).
//
// Firmware behaviour: CAN channels 0<->1 and 2<->3 and LIN 0<->1 are looped
// (a frame sent on one is received on its peer when both are open and on
// bus; a channel off the bus sends nothing, acknowledges nothing and reports
// no LIN transmission done); every command gets its reply; clock records come every clockms
// while the clock interrupt is on. Transfers complete only inside
// kyusb_backend_handle_events_timeout_completed.

#include <cstdint>

extern "C" {
// Replaces every device by those of the text (null: the configuration file);
// the earlier ones are unplugged.
void fake_kelo_reset(const char* config);
int fake_kelo_device_count();
// USB contexts initialised and not yet exited.
int fake_kelo_context_count();
// Faults by name: "noreply" (command type answered never), "latereply"
// (command type answered after "latems" ms), "stallout" (OUT transfers never
// complete), "failtx" (acknowledgements report failure), "noack" (none are sent),
// "nolindone" (no LIN transmit-done records), "badparity",
// "badchecksum" (LIN frames delivered corrupted), "corruptframe"=n (the n-th
// CAN frame received, from 1, has data byte 3 changed), "errorframe"=n (the
// n-th arrives as an error frame), "nodevice" (pending and
// later IN/interrupt transfers end with the no-device status). -1 or 0 clears.
void fake_kelo_set_fault(int slot, const char* name, int value);
// The interface leaves the bus: transfers end with the no-device status,
// calls fail with LIBUSB_ERROR_NO_DEVICE, it leaves the device list.
void fake_kelo_unplug(int slot);
// A fresh interface with the given serial number takes the slot's place.
void fake_kelo_replug(int slot, uint32_t serial);
// Queues a 32-byte record on the slot's bulk IN stream as the firmware would.
void fake_kelo_put_record(int slot, const uint8_t* record32);
// Commands of a type received so far; the last one into out (32 bytes).
int fake_kelo_command_count(int slot, int type);
int fake_kelo_last_command(int slot, int type, uint8_t* out32);
// Bulk OUT transfers submitted so far and records they carried.
int fake_kelo_out_transfers(int slot);
int fake_kelo_out_records(int slot);
// Handles open on the slot's current device.
int fake_kelo_open_handles(int slot);
// Clock records sent since the device was created.
int fake_kelo_clock_records(int slot);
// The device clock in microseconds now.
int64_t fake_kelo_device_time_us(int slot);
// Flash page index (0-63 program pages of regions 3 and 4, 64 the parameter
// page) into out; -1 for an unknown slot or index. The flash lives in the
// file named in PELKORA_KELO_FAKE_FLASH (slot n > 0: that name + ".n") when
// set, so it survives the process; "corruptread"=index makes that page read
// back with byte 100 changed, "unplugread"=index pulls the interface out
// while that page is read back; "noreply" works for the flash commands too.
int fake_kelo_flash_page(int slot, int index, uint8_t* out4096);
// A classic frame from outside (CANlib flags: 0x4 extended, else standard)
// reaches every open, on-bus CAN channel of every interface: the bus the
// simulated CANlib shares with these interfaces (its PELKORA_FAKE_SHARED_BUS).
void fake_kelo_bus_frame(uint32_t id, uint32_t flags, int length, const uint8_t* data);
// Releases stalled OUT transfers (they complete on the next event call).
void fake_kelo_release_out(int slot);
}

#endif // FAKEKELO_H
