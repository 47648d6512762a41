// The simulated kit's test controls, taken from the library the kit loader
// opens (PELKORA_SXPF_LIBRARY), so test and library share one fake state.
#ifndef KYTESTSXPF_H
#define KYTESTSXPF_H

#include "fakesxpf.h"

#include <dlfcn.h>

#include <cstdlib>

struct KyTestSxpf {
#define KY_FAKE(name) decltype(&::name) name = nullptr;
    KY_FAKE(fake_sxpf_reset)
    KY_FAKE(fake_sxpf_add_card)
    KY_FAKE(fake_sxpf_fail_open)
    KY_FAKE(fake_sxpf_fail_properties)
    KY_FAKE(fake_sxpf_set_adapter)
    KY_FAKE(fake_sxpf_set_ticks)
    KY_FAKE(fake_sxpf_fail_time)
    KY_FAKE(fake_sxpf_fail_events)
    KY_FAKE(fake_sxpf_push_event)
    KY_FAKE(fake_sxpf_put_frame)
    KY_FAKE(fake_sxpf_requeue)
    KY_FAKE(fake_sxpf_released_count)
    KY_FAKE(fake_sxpf_stream_mask)
    KY_FAKE(fake_sxpf_register_writes)
    KY_FAKE(fake_sxpf_pixel_clock)
    KY_FAKE(fake_sxpf_open_count)
    KY_FAKE(fake_sxpf_alloc_limit)
    KY_FAKE(fake_sxpf_alloc_value)
    KY_FAKE(fake_sxpf_fail_release)
    KY_FAKE(fake_sxpf_queued_count)
    KY_FAKE(fake_sxpf_queued)
    KY_FAKE(fake_sxpf_slot_data)
#undef KY_FAKE
    bool load()
    {
        const char* path = std::getenv("PELKORA_SXPF_LIBRARY");
        void* h = path ? dlopen(path, RTLD_NOW) : nullptr;
        if (!h)
            return false;
#define KY_FAKE(name) name = reinterpret_cast<decltype(name)>(dlsym(h, #name)); if (!name) return false;
        KY_FAKE(fake_sxpf_reset)
        KY_FAKE(fake_sxpf_add_card)
        KY_FAKE(fake_sxpf_fail_open)
        KY_FAKE(fake_sxpf_fail_properties)
        KY_FAKE(fake_sxpf_set_adapter)
        KY_FAKE(fake_sxpf_set_ticks)
        KY_FAKE(fake_sxpf_fail_time)
        KY_FAKE(fake_sxpf_fail_events)
        KY_FAKE(fake_sxpf_push_event)
        KY_FAKE(fake_sxpf_put_frame)
        KY_FAKE(fake_sxpf_requeue)
        KY_FAKE(fake_sxpf_released_count)
        KY_FAKE(fake_sxpf_stream_mask)
        KY_FAKE(fake_sxpf_register_writes)
        KY_FAKE(fake_sxpf_pixel_clock)
        KY_FAKE(fake_sxpf_open_count)
    KY_FAKE(fake_sxpf_alloc_limit)
    KY_FAKE(fake_sxpf_alloc_value)
    KY_FAKE(fake_sxpf_fail_release)
    KY_FAKE(fake_sxpf_queued_count)
    KY_FAKE(fake_sxpf_queued)
    KY_FAKE(fake_sxpf_slot_data)
#undef KY_FAKE
        return true;
    }
};

#endif // KYTESTSXPF_H
