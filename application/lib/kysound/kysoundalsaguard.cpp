// A guard against one fault of Qt 5.15's ALSA audio input. When the device
// behind an input goes away while it captures (the PulseAudio server behind
// ALSA's "default" and "pulse" devices killed, a USB card pulled), the input
// closes the device, fails to open it again, reports a stop with an error,
// and then prepares the handle it did not get: libasound asserts on the null
// handle and aborts the whole process. This library therefore defines
// snd_pcm_prepare itself: a null handle is answered with -EBADFD (the input
// then stays stopped, and the source reports the loss), every other call
// goes on to libasound's own function.
//
// Qt loads its audio plug-ins, and the program loads this library through
// the sound source plug-in, each into a scope of its own; the definition
// wins over libasound's only from the global scope. So the library promotes
// itself there when it is loaded (once, before any audio device is opened).
#include "kysound_global.h"

#include <cerrno>
#include <dlfcn.h>

extern "C" {

struct _snd_pcm;

KYSOUND_EXPORT int snd_pcm_prepare(struct _snd_pcm* pcm)
{
    if (!pcm)
        return -EBADFD;
    using Prepare = int (*)(struct _snd_pcm*);
    // Any thread: the pointer found is the same for every caller.
    static const Prepare real = []() -> Prepare {
        // libasound is loaded by whoever holds a handle: the plug-in's own
        // scope first, then what follows this library globally.
        if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
            const auto found = reinterpret_cast<Prepare>(dlsym(alsa, "snd_pcm_prepare"));
            dlclose(alsa);
            if (found)
                return found;
        }
        return reinterpret_cast<Prepare>(dlsym(RTLD_NEXT, "snd_pcm_prepare"));
    }();
    return real ? real(pcm) : -ENOSYS;
}

} // extern "C"

namespace {

// Makes this library's symbols global (it is loaded already: nothing is
// loaded twice).
[[maybe_unused]] const bool g_promoted = [] {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&snd_pcm_prepare), &info) || !info.dli_fname)
        return false;
    void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL);
    // The reference it took lives as long as the process: the library
    // stays loaded anyway while its plug-in is.
    return self != nullptr;
}();

} // namespace
