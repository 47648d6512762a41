// The simulated PassThru library's control calls, taken by dlsym from the
// copy the J2534 driver loaded (KY_FAKE_PASSTHRU names the same file).
#ifndef J2534TESTFAKE_H
#define J2534TESTFAKE_H

#include "fakepassthru.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <type_traits>

#include <dlfcn.h>

struct J2534TestFake
{
    decltype(&fake_pt_reset) reset = nullptr;
    decltype(&fake_pt_script_status) scriptStatus = nullptr;
    decltype(&fake_pt_delay_connect) delayConnect = nullptr;
    decltype(&fake_pt_inject) inject = nullptr;
    decltype(&fake_pt_kline_reply) kLineReply = nullptr;
    decltype(&fake_pt_kline_written) kLineWritten = nullptr;
    decltype(&fake_pt_log) logText = nullptr;
    decltype(&fake_pt_call_count) calls = nullptr;
    decltype(&fake_pt_device_open) deviceOpen = nullptr;
    decltype(&fake_pt_connection) connection = nullptr;
    decltype(&fake_pt_config) config = nullptr;

    bool load()
    {
        void* handle = dlopen(qgetenv("KY_FAKE_PASSTHRU").constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        bool ok = true;
        auto take = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            ok = ok && slot;
        };
        take(reset, "fake_pt_reset");
        take(scriptStatus, "fake_pt_script_status");
        take(delayConnect, "fake_pt_delay_connect");
        take(inject, "fake_pt_inject");
        take(kLineReply, "fake_pt_kline_reply");
        take(kLineWritten, "fake_pt_kline_written");
        take(logText, "fake_pt_log");
        take(calls, "fake_pt_call_count");
        take(deviceOpen, "fake_pt_device_open");
        take(connection, "fake_pt_connection");
        take(config, "fake_pt_config");
        return ok;
    }

    // The next `count` calls of `function` fail with `status` (after `after` good ones).
    void script(const char* function, int status, int count = 1, int after = 0)
    {
        scriptStatus(function, status, count, after);
    }

    // The recorded calls since reset, one per line.
    QStringList log() const
    {
        QByteArray text(logText(nullptr, 0) + 1, '\0');
        logText(text.data(), text.size());
        text.chop(1);
        return QString::fromLatin1(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void kLineAnswer(const QByteArray& request, const QByteArray& reply)
    {
        kLineReply(reinterpret_cast<const uint8_t*>(request.constData()), uint32_t(request.size()),
                   reinterpret_cast<const uint8_t*>(reply.constData()), uint32_t(reply.size()));
    }

    // The index-th K-line message written; empty when none.
    QByteArray kLineMessage(int index) const
    {
        const int size = kLineWritten(index, nullptr, 0);
        if (size < 0)
            return QByteArray();
        QByteArray bytes(size, '\0');
        kLineWritten(index, reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        return bytes;
    }
};

// Protocols and results of the published interface the tests name.
constexpr uint32_t PtIso9141 = 3, PtCan = 5;
constexpr uint32_t PtLoopback = 3, PtDataRate = 1, PtParity = 22;
constexpr int PtErrFailed = 7, PtErrDeviceNotConnected = 8, PtErrTimeout = 9, PtErrBufferEmpty = 16,
              PtErrBufferFull = 17;

#endif // J2534TESTFAKE_H
