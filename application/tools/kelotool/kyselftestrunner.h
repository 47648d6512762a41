#ifndef KYSELFTESTRUNNER_H
#define KYSELFTESTRUNNER_H

#include "kyreference.h"

#include <atomic>

class KyKeloUSBDevice;

// The factory self-tests on one Kelo interface. Each CAN test configures its
// channels, runs one worker thread per channel and returns once it was
// stopped: SIGINT or SIGTERM clears `running` (installStopSignals), the
// workers end, the channels go off the bus and are closed. A test returns
// false when it could not start (a device without the channels it needs, a
// channel that failed to open, take its bit rate or go on bus); the reason
// is on the console.
class KySelfTestRunner
{
public:
    explicit KySelfTestRunner(KyKeloUSBDevice* device);
    ~KySelfTestRunner();

    // Read by every worker once per pass; written by the runner's thread and
    // the stop signal handler only.
    std::atomic<bool> running{false};

    bool runCANFDTest(int testNumber, int txChannel, int rxChannel, int dataBitRate);
    bool runCANTest(int mode, int txChannel, int rxChannel);
    bool runCANChainTest(int mode);
    bool runFourChannelRxTest(int mode, int throttle);
    bool runSixChannelRxTest(int mode, int throttle);
    bool runLINTest();

    // SIGINT and SIGTERM stop the running test (the process then ends
    // normally) instead of killing the process with its channels on the bus.
    static void installStopSignals();

private:
    KyReference<KyKeloUSBDevice> m_device;
};

#endif // KYSELFTESTRUNNER_H
