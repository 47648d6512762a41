// libFuzzer entry of the Kelo driver's record parsing: the input is one
// bulk IN transfer of a Kelo interface (whole 32-byte records; a rest is
// left over as the driver leaves it) handed to the interface's dispatch as
// its USB event thread hands it, and then every frame the records made is
// read by the channels' readers. The interface is the simulated one of the
// tests (a "Kelo Tetrado": four CAN channels, two LIN channels), found and
// opened by the driver through its USB backend once per process; channels
// 0 and 1 are open in CAN FD mode, 2 and 3 classic, LIN 1 as master and
// LIN 2 as slave. Its clock records are sent too rarely to meet the entry.
//
// Oracle: no CAN frame read longer than its channel's mode allows (64 bytes
// in CAN FD mode, 8 otherwise), no LIN frame longer than 8 bytes or with an
// identifier above 0x3F.

#include "kyfuzzsupport.h"
#include "kykelocanchannel.h"
#include "kykelocandriver.h"
#include "kykelolinchannel.h"
#include "kykelousbdevice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryFile>

#include <cstdlib>

namespace {

struct Interface
{
    QCoreApplication* app = nullptr;
    KyKeloCANDriver* driver = nullptr;
    KyReference<KyKeloUSBDevice> device;
    QList<KyReference<KyKeloCANChannel>> can;
    QList<KyReference<KyKeloLINChannel>> lin;
};

Interface* kelo = nullptr;

// At exit, before the libraries' own state goes: the channels close (which
// stops the interface's USB event thread).
void closeAtExit()
{
    for (const KyReference<KyKeloCANChannel>& channel : kelo->can)
        channel->close();
    for (const KyReference<KyKeloLINChannel>& channel : kelo->lin)
        channel->close();
    kelo->can.clear();
    kelo->lin.clear();
    kelo->device.reset();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::silenceOnce();
    qputenv("PELKORA_KELO_USB_BACKEND", KY_FUZZ_FAKE_KELO);
    static QTemporaryFile config;
    if (!config.open())
        qFatal("no configuration file for the simulated interface");
    config.write("device product=21 serial=1000 can=4 lin=2 clockms=3600000\n");
    config.flush();
    qputenv("PELKORA_KELO_FAKE_CONFIG", config.fileName().toLocal8Bit());
    kelo = new Interface;
    kelo->app = new QCoreApplication(*argc, *argv);
    kelo->driver = new KyKeloCANDriver; // lives until exit
    const KyKeloDeviceList devices = kelo->driver->getDeviceList();
    if (devices.isEmpty())
        qFatal("no simulated Kelo interface");
    kelo->device = devices.first();
    for (int i = 0; i < kelo->device->getCANChannelCount(); ++i) {
        KyReference<KyKeloCANChannel> channel = kelo->device->getCANChannel(i);
        if (!channel->open(i < 2 ? KyCANChannel::OpenCanFd : 0))
            qFatal("a channel of the simulated interface does not open");
        kelo->can << channel;
    }
    for (int i = 0; i < kelo->device->getLINChannelCount(); ++i) {
        KyReference<KyKeloLINChannel> channel = kelo->device->getLINChannel(i);
        if (!channel->open(i == 0))
            qFatal("a LIN channel of the simulated interface does not open");
        kelo->lin << channel;
    }
    std::atexit(closeAtExit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int length = int(qMin<size_t>(size, KyKeloUSBDevice::TransferSize));
    kelo->device->dispatchInRecords(data, length);
    quint8 bytes[64];
    for (int i = 0; i < kelo->can.size(); ++i) {
        const quint32 most = i < 2 ? 64 : 8;
        quint32 id = 0, frameLength = 0, flags = 0;
        qint64 deviceTime = 0, time = 0;
        while (kelo->can[i]->read(id, bytes, frameLength, flags, deviceTime, time, 0) == 0) {
            if (frameLength > most)
                __builtin_trap();
        }
    }
    for (const KyReference<KyKeloLINChannel>& channel : kelo->lin) {
        quint32 id = 0, frameLength = 0, flags = 0;
        qint64 time = 0;
        while (channel->read(id, bytes, frameLength, flags, time, 0) == 0) {
            if (frameLength > 8 || id > 0x3F)
                __builtin_trap();
        }
    }
    return 0;
}
