#ifndef FAKEFCBASE_H
#define FAKEFCBASE_H

#include <stdint.h>

// Control calls of the simulated fcBase library. Tests reach them with dlsym
// on the library the drivers loaded (the same file, so the same copy).
//
// The simulation: boards are listed in the order they were added; at start
// a board with identifier 0 and board 0x1001 (serial 0x5A5A0001). Every
// board has two FlexRay and two CAN controllers and a 32-bit microsecond
// clock that runs with the host's monotonic clock from a settable value.
//
// FlexRay: the controllers of a board share one emulated cycle (64 cycles,
// each as long as configuration word 16 in µs, 5000 when unset), advanced by
// fcbReceive from the host clock or stepped by fake_fc_fr_run_cycles. In
// every cycle a buffer holding data and switched on (word 1 not 0) matches
// when its cycle code (word 2 bits 0-6: repetition + base cycle, 0 every
// cycle) selects it; it then gives a type-2 frame to every other monitoring
// controller of the board and a type-6 acknowledgement to its own; a buffer
// in single-shot mode (word 4 = 0) is emptied after it sent. A controller
// started in spy mode (mode 2) sends nothing.
//
// CAN: a frame queued on a monitoring, not silent CAN controller arrives as
// a type-10 packet on every other monitoring CAN controller of the board and
// as an echo (frame flag bit 12) on the sender.
//
// Results: 0 success; 0x1..., 0x2..., 0x3... in the top four bits are notes,
// warnings and errors (fcGetErrorType gives that digit). Errors of the
// library's own: 0x30000001 no such board, 0x30000002 invalid handle,
// 0x30000003 invalid argument, 0x30000004 controller not started.
extern "C" {

// Back to the start state: the two boards, nothing open, no packets, no
// scripted results, counters and recorded calls cleared, clocks at 0.
void fake_fc_reset(void);
void fake_fc_add_board(uint32_t identifier, uint64_t serial);
void fake_fc_remove_board(uint32_t identifier);
// Board clock: reads timeInUs now and runs on from there (running) or
// stands still at it.
void fake_fc_set_clock(uint32_t identifier, uint32_t timeInUs, int running);
// The next `count` calls of `function` ("fcbReceive", ...) give `result`
// (-1: every call until reset). An error result skips the call's work, a
// note or warning does the work and returns the code.
void fake_fc_script_result(const char* function, uint32_t result, int count);
// Calls of an entry point so far.
int fake_fc_call_count(const char* function);
// Words of the last call of `function` as recorded (see fakefcbase.cpp for
// each call's words); returns how many were copied, -1 when never called.
int fake_fc_last_call(const char* function, uint32_t* words, int maxWords);
// Packets, info lists and texts handed out and not given back yet.
int fake_fc_outstanding(void);
// Handles open (fcbOpen minus fcbClose) on a board.
int fake_fc_open_count(uint32_t identifier);

// Packets put straight into a board's pending list, in order.
// Type 2 frame: header word as the board writes it; payload of `length` bytes
// (zero-padded to the header's length, as the board delivers it).
void fake_fc_inject_frame(uint32_t identifier, uint32_t controller, uint32_t header, const uint8_t* payload,
                          int length, uint32_t channel, uint32_t status, uint32_t time);
// Type 6 acknowledgement: header as in type 2 (status bits 24 and 25).
void fake_fc_inject_ack(uint32_t identifier, uint32_t controller, uint32_t cycle, uint32_t header,
                        const uint8_t* payload, int length, uint32_t channel, uint32_t time);
// Types 1, 3, 4 and any other type (an unknown packet): four words of the
// body at 0, 4, 8 and 12, the controller at 16.
void fake_fc_inject_event(uint32_t identifier, uint32_t type, uint32_t w0, uint32_t w4, uint32_t w8, uint32_t w12,
                          uint32_t controller);
// Type 10: identifier word (bit 29 extended), time, frame flags (length in
// bits 8-11), controller, 8 data bytes.
void fake_fc_inject_can(uint32_t identifier, uint32_t controller, uint32_t idWord, uint32_t time,
                        uint32_t frameFlags, const uint8_t* data);
// Type 11.
void fake_fc_inject_can_error(uint32_t identifier, uint32_t controller, uint32_t errorType, uint32_t time);
// Standing list: while on, fcbReceive hands out a copy of the pending
// packets and keeps them (the benchmarks' endless traffic).
void fake_fc_set_standing(uint32_t identifier, int on);
// Emulated FlexRay cycle: automatic (from the host clock, the default) or
// stepped only by fake_fc_fr_run_cycles.
void fake_fc_fr_set_automatic(uint32_t identifier, int automatic);
void fake_fc_fr_run_cycles(uint32_t identifier, int cycles);
// The cycle counter (0-63) of the next cycle to run.
int fake_fc_fr_cycle(uint32_t identifier);
}

#endif // FAKEFCBASE_H
