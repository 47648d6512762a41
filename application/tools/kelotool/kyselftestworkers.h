#ifndef KYSELFTESTWORKERS_H
#define KYSELFTESTWORKERS_H

#include <QtCore/QtGlobal>

#include <cstdint>

class KyCANChannel;
class KyKeloUSBDevice;
class KySelfTestRunner;

// Console helpers of the self-test screens: one formatted write (cursor to
// row;column, erase line, text cut at 1023 bytes) and a flush per call, so
// threads writing their own rows do not mix their lines.
void printAt(int column, int row, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(3, 4);
void clearScreen();

// The test stream every worker agrees on.
inline uint32_t nextTestIdentifier(uint32_t id, uint32_t mask)
{
    const uint32_t next = (id + 1) & mask;
    return next == 0 ? 1 : next;
}
inline uint8_t testDataByte(uint32_t id, int i)
{
    return uint8_t(id + uint32_t(i));
}
// Busy-wait pause of the Kvaser transmitter per burst of seven frames, in
// microseconds, for a throttle of 0 to 100.
int kvaserPauseUs(int throttle);
// Lowercase hex bytes separated by blanks.
void formatHexData(char* out, int outSize, const uint8_t* data, int length);

// Workers, one thread each; every loop runs while runner->running is set
// and tests it once per pass. The channel is open and on the bus.
void canFdTxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int testNumber);
void canFdRxWorker(KySelfTestRunner* runner, KyCANChannel* channel);
void canTxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int mode);
void canRxWorker(KySelfTestRunner* runner, KyCANChannel* channel);
void multiChannelRxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int slot, int mode);
void kvaserTxWorker(KySelfTestRunner* runner, KyCANChannel* channel, int mode, int throttle);
void drainChannel(KySelfTestRunner* runner, KyCANChannel* channel, int timeoutInMs);
void overflowMonitor(KySelfTestRunner* runner, KyKeloUSBDevice* device, int row);

#endif // KYSELFTESTWORKERS_H
