// The SX proFRAME client kit's entry points, loaded at run time. The kit is
// not shipped with the project; these prototypes are the project's own
// declaration of the calls it makes. All functions return a negative value
// on failure unless noted.
#ifndef KYSXPFKIT_H
#define KYSXPFKIT_H

#include "kysox_global.h"

#include <cstdint>

extern "C" {
struct sxpf_instance_s; // one opened card, owned by the kit

// Card properties, in the order the kit fills them.
struct sxpf_card_props_s {
    uint32_t buffer_size; // bytes of one frame buffer slot
    uint32_t fw_date; // year bits 0-15, month 16-23, day 24-31
    uint32_t fw_version; // major 24-31, minor 16-23, build 0-15
    uint32_t capabilities; // bit 0 record, bit 1 playback
    uint32_t num_buffers;
    uint32_t bandwidth; // units of 200 MB/s
};

// One event record (16 bytes).
struct sxpf_event_s {
    uint32_t type; // 1 frame, 3 capture error, 5 trigger, 6 test interrupt
    uint32_t data; // frame: slot index in bits 24-31
    uint32_t unused[2];
};

// Receives one zero-terminated line; `user` is what the caller passed.
typedef void (*sxpf_log_fn)(const char* line, void* user);
}

struct KySxpfKit {
    int (*get_num_cards)();
    sxpf_instance_s* (*open)(int card);
    void (*close)(sxpf_instance_s* pf);
    int (*get_card_properties)(sxpf_instance_s* pf, sxpf_card_props_s* props);
    int (*write_register)(sxpf_instance_s* pf, uint32_t reg, uint32_t value);
    int (*i2c_xfer)(sxpf_instance_s* pf, int port, uint8_t address, const uint8_t* wbuf, uint32_t wbytes,
        uint8_t* rbuf, uint32_t rbytes);
    int (*start_record)(sxpf_instance_s* pf, uint32_t streamMask);
    int (*start_playback)(sxpf_instance_s* pf, uint32_t streamMask);
    int (*stop)(sxpf_instance_s* pf, uint32_t streamMask);
    int (*get_device_fd)(sxpf_instance_s* pf); // a descriptor for poll()
    int (*read_event)(sxpf_instance_s* pf, sxpf_event_s* events, int maxEvents);
    int (*get_timestamp)(sxpf_instance_s* pf, uint64_t* ticks); // 40 MHz
    int (*set_pixel_clock)(sxpf_instance_s* pf, int port, double frequency, double startupFrequency);
    uint8_t* (*load_init_sequence)(const char* path, uint32_t* size, sxpf_log_fn log, void* user);
    void (*free_init_sequence)(uint8_t* sequence);
    int (*decode_init_sequence)(const uint8_t* sequence, uint32_t size, char* text, uint32_t textSize,
        sxpf_log_fn log, void* user);
    int (*send_init_sequence)(sxpf_instance_s* pf, const uint8_t* sequence, uint32_t size, int port,
        int eventNumber, sxpf_log_fn log, void* user);
    // Reserves a playback frame slot; `value` is passed on as the caller
    // gives it. 0 or more on success.
    int (*alloc_playback_frame)(sxpf_instance_s* pf, uint32_t* slot, uint32_t value);
    void* (*get_frame_ptr)(sxpf_instance_s* pf, int slot);
    // Capture: hands a slot back (sizeWord 0). Playback: queues the slot
    // for sending; sizeWord = (port AND 3) << 30 OR the frame size.
    int (*release_frame)(sxpf_instance_s* pf, int slot, uint32_t sizeWord);
};

// The loaded kit, or null when it is not installed (one warning naming the
// loader's reason). Loaded once per process; any thread.
KYSOX_EXPORT const KySxpfKit* kySxpfKit();

#endif // KYSXPFKIT_H
