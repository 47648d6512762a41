// A guard against one fault of Qt 5.15's ALSA audio input, linked into the
// program itself (not into the sound library). When the device behind an
// input goes away while it captures (the PulseAudio server behind ALSA's
// "default" and "pulse" devices killed, a USB card pulled), the input closes
// the device, fails to open it again, reports a stop with an error, and then
// prepares the handle it did not get: libasound asserts on the null handle
// and aborts the whole process. Nothing the sound source does in the stop
// report can prevent that call, which follows it unconditionally. So
// snd_pcm_prepare is defined here: a null handle is answered with -EBADFD
// (the input stays stopped, and the source reports the loss), every other
// call goes on to libasound's own function.
//
// Why in the executable: Qt's audio plug-in, like every other caller, finds
// snd_pcm_prepare by searching the global scope in its order, and the
// executable is the first object of that scope, whatever is loaded later and
// in which order. A library cannot take that place: libasound is in the
// global scope from the start (a dependency of the program's web engine),
// ahead of anything a plug-in brings. The program exports this one symbol
// (CMakeLists.txt); every program that may load the sound source plug-in
// links this object.
//
// Any thread, no lock: the function found is the same for every caller.
#include <cerrno>
#include <dlfcn.h>

extern "C" {

struct _snd_pcm;

__attribute__((visibility("default"))) int snd_pcm_prepare(struct _snd_pcm* pcm)
{
    if (!pcm)
        return -EBADFD;
    using Prepare = int (*)(struct _snd_pcm*);
    static const Prepare real = []() -> Prepare {
        // A handle holding libasound exists: its caller loaded it. A lookup
        // through the library's own handle starts at the library, so it
        // finds libasound's definition, never this one.
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (!alsa)
            return nullptr;
        const auto found = reinterpret_cast<Prepare>(dlsym(alsa, "snd_pcm_prepare"));
        dlclose(alsa); // the caller's reference keeps it loaded
        return found;
    }();
    return real ? real(pcm) : -ENOSYS;
}

} // extern "C"
