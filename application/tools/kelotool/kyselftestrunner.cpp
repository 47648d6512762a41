#include "kyselftestrunner.h"

#include "kycanchannel.h"
#include "kykelocanchannel.h"
#include "kykelolinchannel.h"
#include "kykelotoollog.h"
#include "kykelousbdevice.h"
#include "kykvasercandriver.h"
#include "kyselftestworkers.h"

#include <QtCore/QList>
#include <QtCore/QThread>

#include <csignal>
#include <functional>
#include <memory>

namespace {

std::atomic<KySelfTestRunner*> g_active{nullptr};
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop handler needs a lock-free flag");

void onStopSignal(int)
{
    g_stopRequested.store(true);
    if (KySelfTestRunner* runner = g_active.load())
        runner->running.store(false);
}

struct TestChannel
{
    KyReference<KyCANChannel> channel;
    const char* name; // "Ch1" ... or "Kvaser Ch0"
    int bitRate;
    bool kvaser = false;
    bool opened = false;
    bool onBus = false;
};

struct Worker
{
    std::function<void()> body;
    bool monitor = false;
};

KyKvaserCANDriver* kvaserDriver()
{
    static KyKvaserCANDriver* driver = new KyKvaserCANDriver; // lives until the process ends
    return driver;
}

void closeAll(QList<TestChannel>& channels)
{
    for (TestChannel& c : channels) {
        if (c.onBus)
            c.channel->busOff();
        if (c.opened)
            c.channel->close();
        c.onBus = c.opened = false;
    }
}

// Opens and configures the channels in order, then starts the workers and
// waits for them. Returns when the test ended (true) or its setup failed
// (false, said on the console).
bool runTest(KySelfTestRunner* runner, QList<TestChannel>& channels, quint32 openFlags, int dataBitRate,
             const QList<Worker>& workers)
{
    for (TestChannel& c : channels) {
        if (!c.channel->open(openFlags)) {
            qCInfo(kyKeloTool).noquote() << QStringLiteral("ERROR: failed to open %1 -").arg(c.name)
                                         << c.channel->getLastErrorString();
            closeAll(channels);
            return false;
        }
        c.opened = true;
        if (!c.channel->setBusParameters(c.bitRate, 70, 1)) {
            qCInfo(kyKeloTool).noquote() << QStringLiteral("ERROR: failed to set bitrate %1 -").arg(c.name)
                                         << c.channel->getLastErrorString();
            closeAll(channels);
            return false;
        }
        if (dataBitRate > 0 && !c.channel->setBusParametersFd(dataBitRate, 50, 1)) {
            qCInfo(kyKeloTool).noquote() << QStringLiteral("ERROR: failed to set data bitrate %1 -").arg(c.name)
                                         << c.channel->getLastErrorString();
            closeAll(channels);
            return false;
        }
    }
    clearScreen();
    QList<QThread*> threads;
    for (const Worker& w : workers)
        threads << QThread::create(w.body);
    auto deleteThreads = [&threads]() {
        qDeleteAll(threads);
        threads.clear();
    };
    for (TestChannel& c : channels) {
        if (!c.channel->busOn()) {
            qCInfo(kyKeloTool).noquote() << QStringLiteral("ERROR: failed to go Bus-On %1 -").arg(c.name)
                                         << c.channel->getLastErrorString();
            closeAll(channels);
            deleteThreads();
            return false;
        }
        c.onBus = true;
    }
    g_active.store(runner);
    runner->running.store(!g_stopRequested.load());
    for (QThread* t : threads)
        t->start(QThread::HighestPriority);
    for (int i = 0; i < threads.size(); ++i) {
        if (!workers.at(i).monitor)
            threads.at(i)->wait();
    }
    runner->running.store(false);
    for (int i = 0; i < threads.size(); ++i) {
        if (workers.at(i).monitor)
            threads.at(i)->wait();
    }
    g_active.store(nullptr);
    closeAll(channels);
    deleteThreads();
    return true;
}

const char* const ChannelNames[] = {"Ch1", "Ch2", "Ch3", "Ch4", "Ch5", "Ch6"};

// The CAN tests run on the six-channel interface only.
bool hasSixCanChannels(KyKeloUSBDevice* device)
{
    if (device->getCANChannelCount() == 6)
        return true;
    qCInfo(kyKeloTool) << "ERROR: need a Kelo device with 6 CAN channels to run this test";
    return false;
}

} // namespace

KySelfTestRunner::KySelfTestRunner(KyKeloUSBDevice* device) : m_device(device) {}

KySelfTestRunner::~KySelfTestRunner() = default;

void KySelfTestRunner::installStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool KySelfTestRunner::runCANFDTest(int testNumber, int txChannel, int rxChannel, int dataBitRate)
{
    if (!hasSixCanChannels(m_device.data()))
        return false;
    QList<TestChannel> channels{{m_device->getCANChannel(txChannel), "Ch1", 1000000},
                                {m_device->getCANChannel(rxChannel), "Ch2", 1000000}};
    KyCANChannel* tx = channels[0].channel.data();
    KyCANChannel* rx = channels[1].channel.data();
    QList<Worker> workers{
        {[=]() {
             printAt(0, 1, "TX thread on CAN%d started, Data-bitrate: %d", txChannel + 1, dataBitRate);
             canFdTxWorker(this, tx, testNumber);
         }},
        {[=]() {
             printAt(0, 2, "RX thread on CAN%d started", rxChannel + 1);
             canFdRxWorker(this, rx);
         }}};
    return runTest(this, channels, KyCANChannel::OpenCanFd, dataBitRate, workers);
}

bool KySelfTestRunner::runCANTest(int mode, int txChannel, int rxChannel)
{
    if (!hasSixCanChannels(m_device.data()))
        return false;
    QList<TestChannel> channels{{m_device->getCANChannel(txChannel), "Ch1", 1000000},
                                {m_device->getCANChannel(rxChannel), "Ch2", 1000000}};
    KyCANChannel* tx = channels[0].channel.data();
    KyCANChannel* rx = channels[1].channel.data();
    QList<Worker> workers{{[=]() {
                               printAt(0, 1, "TX thread on CAN%d started", txChannel + 1);
                               canTxWorker(this, tx, mode);
                           }},
                          {[=]() {
                               printAt(0, 2, "RX thread on CAN%d started", rxChannel + 1);
                               canRxWorker(this, rx);
                           }}};
    return runTest(this, channels, 0, 0, workers);
}

bool KySelfTestRunner::runCANChainTest(int mode)
{
    if (!hasSixCanChannels(m_device.data()))
        return false;
    QList<TestChannel> channels;
    for (int index : {0, 1, 4, 5})
        channels << TestChannel{m_device->getCANChannel(index), ChannelNames[index], 500000};
    QList<Worker> workers;
    KyCANChannel* tx = channels[0].channel.data();
    workers << Worker{[=]() {
        printAt(0, 1, "TX thread on CAN1 started");
        canTxWorker(this, tx, mode);
    }};
    const int numbers[] = {2, 5, 6};
    for (int slot = 0; slot < 3; ++slot) {
        KyCANChannel* rx = channels[slot + 1].channel.data();
        const int number = numbers[slot];
        workers << Worker{[=]() {
            printAt(0, 2 + slot, "RX thread on CAN%d started", number);
            multiChannelRxWorker(this, rx, slot, mode);
        }};
    }
    return runTest(this, channels, 0, 0, workers);
}

namespace {

bool runReceiveTest(KySelfTestRunner* runner, KyKeloUSBDevice* device, int count, int bitRate, int mode,
                    int throttle, int monitorRow)
{
    if (!hasSixCanChannels(device))
        return false;
    KyKvaserCANDriver* kvaser = kvaserDriver();
    if (kvaser->getChannelCount() <= 0) {
        qCInfo(kyKeloTool) << "ERROR: need at least 1 Kvaser CAN device connected to run this test";
        return false;
    }
    QList<TestChannel> channels;
    for (int index = 0; index < count; ++index)
        channels << TestChannel{device->getCANChannel(index), ChannelNames[index], bitRate};
    TestChannel reference{KyReference<KyCANChannel>(kvaser->getChannel(0)), "Kvaser Ch0", bitRate};
    reference.kvaser = true;
    channels << reference;
    QList<Worker> workers;
    KyCANChannel* tx = channels.last().channel.data();
    workers << Worker{[=]() {
        printAt(0, 1, "TX thread on Kvaser Ch1 started - throttle: %d", throttle);
        kvaserTxWorker(runner, tx, mode, throttle);
    }};
    for (int slot = 0; slot < count; ++slot) {
        KyCANChannel* rx = channels[slot].channel.data();
        workers << Worker{[=]() {
            printAt(0, slot + 2, "RX thread on CAN%d started", slot + 1);
            multiChannelRxWorker(runner, rx, slot, mode);
        }};
    }
    workers << Worker{[=]() { overflowMonitor(runner, device, monitorRow); }, true};
    return runTest(runner, channels, 0, 0, workers);
}

} // namespace

bool KySelfTestRunner::runFourChannelRxTest(int mode, int throttle)
{
    return runReceiveTest(this, m_device.data(), 4, 1000000, mode, throttle, 20);
}

bool KySelfTestRunner::runSixChannelRxTest(int mode, int throttle)
{
    return runReceiveTest(this, m_device.data(), 6, 500000, mode, throttle, 24);
}

bool KySelfTestRunner::runLINTest()
{
    if (m_device->getLINChannelCount() != 2) {
        qCInfo(kyKeloTool) << "ERROR: need a Kelo device with 2 LIN channels to run this test";
        return false;
    }
    KyReference<KyKeloLINChannel> lin1 = m_device->getLINChannel(0);
    KyReference<KyKeloLINChannel> lin2 = m_device->getLINChannel(1);
    return true;
}
