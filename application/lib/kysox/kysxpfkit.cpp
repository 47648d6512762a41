/*
 * Fills one process-wide table of function pointers from the vendor's shared library and hands out
 * its address. The first caller does the loading while callers arriving at the same moment wait in
 * call_once; later calls read the stored result. That result is final: a failed load is not tried
 * again in the same process.
 */
#include "kysxpfkit.h"

#include <core/kyvendorlibrary.h>

#include <QtCore/QDebug>

#include <mutex>

const KySxpfKit* kySxpfKit()
{
    static std::once_flag once;
    // Static, so the lambda uses it without a capture and the returned pointer outlives the call.
    static KySxpfKit kit;
    static bool loaded = false;
    std::call_once(once, [] {
        KyVendorLibrary library;
        if (library.open("PELKORA_SXPF_LIBRARY", {"libsxpf.so.1", "libsxpf.so"})) {
            library.resolve("sxpf_get_num_cards", kit.get_num_cards);
            library.resolve("sxpf_open", kit.open);
            library.resolve("sxpf_close", kit.close);
            library.resolve("sxpf_get_card_properties", kit.get_card_properties);
            library.resolve("sxpf_write_register", kit.write_register);
            library.resolve("sxpf_i2c_xfer", kit.i2c_xfer);
            library.resolve("sxpf_start_record", kit.start_record);
            library.resolve("sxpf_start_playback", kit.start_playback);
            library.resolve("sxpf_stop", kit.stop);
            library.resolve("sxpf_get_device_fd", kit.get_device_fd);
            library.resolve("sxpf_read_event", kit.read_event);
            library.resolve("sxpf_get_timestamp", kit.get_timestamp);
            library.resolve("sxpf_set_pixel_clock", kit.set_pixel_clock);
            library.resolve("sxpf_load_init_sequence", kit.load_init_sequence);
            library.resolve("sxpf_free_init_sequence", kit.free_init_sequence);
            library.resolve("sxpf_decode_init_sequence", kit.decode_init_sequence);
            library.resolve("sxpf_send_init_sequence", kit.send_init_sequence);
            library.resolve("sxpf_alloc_playback_frame", kit.alloc_playback_frame);
            library.resolve("sxpf_get_frame_ptr", kit.get_frame_ptr);
            library.resolve("sxpf_release_frame", kit.release_frame);
        }
        // Also runs when open failed and all the resolves were skipped; callers then get null and
        // need not test single entries.
        loaded = library.finish();
        if (!loaded)
            qWarning().noquote() << "SX proFRAME client kit not loaded:" << library.errorText();
    });
    return loaded ? &kit : nullptr;
}
