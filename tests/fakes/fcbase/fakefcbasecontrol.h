#ifndef FAKEFCBASECONTROL_H
#define FAKEFCBASECONTROL_H

#include "fakefcbase.h"

#include <QtCore/QByteArray>
#include <QtCore/QVector>

#include <type_traits>

#include <dlfcn.h>

// The control calls of the simulated fcBase library, taken with dlsym from
// the copy the drivers loaded (PELKORA_FCBASE).
struct FakeFCBase
{
    static constexpr uint32_t Board = 0x1001;

    decltype(&fake_fc_reset) reset = nullptr;
    decltype(&fake_fc_add_board) addBoard = nullptr;
    decltype(&fake_fc_remove_board) removeBoard = nullptr;
    decltype(&fake_fc_set_clock) setClock = nullptr;
    decltype(&fake_fc_script_result) script = nullptr;
    decltype(&fake_fc_call_count) calls = nullptr;
    decltype(&fake_fc_last_call) lastCallWords = nullptr;
    decltype(&fake_fc_outstanding) outstanding = nullptr;
    decltype(&fake_fc_open_count) openCount = nullptr;
    decltype(&fake_fc_inject_frame) injectFrame = nullptr;
    decltype(&fake_fc_inject_ack) injectAck = nullptr;
    decltype(&fake_fc_inject_event) injectEvent = nullptr;
    decltype(&fake_fc_inject_can) injectCan = nullptr;
    decltype(&fake_fc_inject_can_error) injectCanError = nullptr;
    decltype(&fake_fc_set_standing) setStanding = nullptr;
    decltype(&fake_fc_fr_set_automatic) setAutomatic = nullptr;
    decltype(&fake_fc_fr_run_cycles) runCycles = nullptr;
    decltype(&fake_fc_fr_cycle) cycle = nullptr;

    // Loads the library when nothing loaded it yet (RTLD_NOLOAD first).
    bool load()
    {
        const QByteArray path = qgetenv("PELKORA_FCBASE");
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            handle = dlopen(path.constData(), RTLD_NOW);
        if (!handle)
            return false;
        bool ok = true;
        auto take = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            ok = ok && slot;
        };
        take(reset, "fake_fc_reset");
        take(addBoard, "fake_fc_add_board");
        take(removeBoard, "fake_fc_remove_board");
        take(setClock, "fake_fc_set_clock");
        take(script, "fake_fc_script_result");
        take(calls, "fake_fc_call_count");
        take(lastCallWords, "fake_fc_last_call");
        take(outstanding, "fake_fc_outstanding");
        take(openCount, "fake_fc_open_count");
        take(injectFrame, "fake_fc_inject_frame");
        take(injectAck, "fake_fc_inject_ack");
        take(injectEvent, "fake_fc_inject_event");
        take(injectCan, "fake_fc_inject_can");
        take(injectCanError, "fake_fc_inject_can_error");
        take(setStanding, "fake_fc_set_standing");
        take(setAutomatic, "fake_fc_fr_set_automatic");
        take(runCycles, "fake_fc_fr_run_cycles");
        take(cycle, "fake_fc_fr_cycle");
        return ok;
    }

    // The recorded words of the last call of a function (empty: never).
    QVector<uint32_t> lastCall(const char* function) const
    {
        QVector<uint32_t> words(600);
        const int n = lastCallWords(function, words.data(), words.size());
        words.resize(n < 0 ? 0 : n);
        return words;
    }
};

#endif // FAKEFCBASECONTROL_H
