// Test controls of the simulated SX proFRAME kit. The tests look these up
// with dlsym in the library the kit loader opened, so both share one state.
#ifndef FAKESXPF_H
#define FAKESXPF_H

#include <cstdint>

extern "C" {
// Forgets every card.
void fake_sxpf_reset();
// Adds a card; returns its index. Slots are bufferSize bytes each.
int fake_sxpf_add_card(uint32_t bufferSize, uint32_t fwDate, uint32_t fwVersion, uint32_t capabilities,
    uint32_t numBuffers, uint32_t bandwidth);
// Opening the card or reading its properties fails.
void fake_sxpf_fail_open(int card, int fail);
void fake_sxpf_fail_properties(int card, int fail);
// Adapter of a port: register 11 = type, 267 = version; -1 fails the read.
void fake_sxpf_set_adapter(int card, int port, int type, int version);
void fake_sxpf_set_ticks(int card, uint64_t ticks);
void fake_sxpf_fail_time(int card, int fail);
void fake_sxpf_fail_events(int card, int fail);
// Queues one raw event (signals the poll descriptor).
void fake_sxpf_push_event(int card, uint32_t type, uint32_t data);
// Copies a frame into a slot and queues its frame event (slot << 24).
// Returns 0, or -1 when the slot is out of range or the frame too large.
int fake_sxpf_put_frame(int card, int slot, const void* data, uint32_t size);
// With `on`, a released slot's frame is queued again (benchmarks).
void fake_sxpf_requeue(int card, int on);
int fake_sxpf_released_count(int card);
// The stream mask last started (record or playback), 0 after stop.
uint32_t fake_sxpf_stream_mask(int card);
// Register writes seen (count) and the last pixel clock set on a port.
int fake_sxpf_register_writes(int card);
double fake_sxpf_pixel_clock(int card, int port);
// Playback: only `limit` more slot reservations succeed (-1: any); the
// value the last reservation was given.
void fake_sxpf_alloc_limit(int card, int limit);
uint32_t fake_sxpf_alloc_value(int card);
// sxpf_release_frame fails (returns -5).
void fake_sxpf_fail_release(int card, int fail);
// Slots released or queued so far (the last 4096) and the n-th of them
// with its size word; 0, or -1 for no such entry.
int fake_sxpf_queued_count(int card);
int fake_sxpf_queued(int card, int n, int* slot, uint32_t* sizeWord);
// The bytes of a slot as the card would send them.
const uint8_t* fake_sxpf_slot_data(int card, int slot);
// Number of cards currently open.
int fake_sxpf_open_count();
}

#endif // FAKESXPF_H
