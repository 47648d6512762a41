#ifndef KYCANTESTFLOOD_H
#define KYCANTESTFLOOD_H

// Unrelated traffic on the virtual CAN bus for the tests of the transport
// senders: a thread that writes standard frames 0x123 on its channel (use
// channel 2) until stopped, a burst of them written at once, and a wait
// until a CAN source's read queue (the queue of its script receive, which
// nobody reads in these tests) is full. Peers pass the frames over with
// isFlood. The busy-bus rows of both senders' tests come from here:
//
//     void sendOnBusyBus_data() { KyTestCANFlood::addBusyBusRows(); }
//     void sendOnBusyBus()
//     {
//         QFETCH(bool, flood);
//         KyTestCANFlood noise(m_bus.openPeer(2));
//         QVERIFY(noise.makeBusy(flood, m_source.data(), [this] { peerSend(...); }));
//         ... KyTestCANFlood::Sends sends, PauseInMs apart under the flood ...
//         noise.stop();

#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kycantestbus.h"

#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <functional>

class KyTestCANFlood : public QThread
{
public:
    static constexpr quint32 Id = 0x123, Std = 0x2;
    // Sends of a busy-bus row: enough that an answer lost now and then is
    // seen in nearly every run.
    static constexpr int Sends = 24;
    // The pause of a script between two sends while the flood goes on: it
    // fills the read queue again meanwhile.
    static constexpr int PauseInMs = 80;

    explicit KyTestCANFlood(KyCANChannel* channel) : m_channel(channel) {}
    ~KyTestCANFlood() override { stop(); }

    static bool isFlood(const KyTestCANFrame& frame) { return frame.id == Id && (frame.flags & Std); }

    // Column "flood": the traffic goes on while the sends run (true), or
    // (false) a stale answer with the right identifier came before the
    // sends, followed by traffic that filled the read queue.
    static void addBusyBusRows()
    {
        QTest::addColumn<bool>("flood");
        QTest::newRow("flood during the sends") << true;
        QTest::newRow("stale answer in a full read queue") << false;
    }

    // Makes the bus busy as a row of addBusyBusRows says (writeStaleAnswer
    // writes the stale answer), then waits until source's read queue is full.
    bool makeBusy(bool flood, KyCANSource* source, const std::function<void()>& writeStaleAnswer)
    {
        if (flood) {
            start();
        } else {
            writeStaleAnswer();
            if (!burst(m_channel, 1100))
                return false;
        }
        return waitForFullReadQueue(source);
    }

    // count frames now; false when the bus refused one. The writer's own
    // acknowledges are read away.
    static bool burst(KyCANChannel* channel, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (KyTestCANBus::write(channel, Id, frameData(i), Std) != 0)
                return false;
        }
        KyTestCANBus::readAll(channel);
        return true;
    }

    // Waits (processing events) until the source has queued as many frames
    // for its script receive as the queue takes: from then on it drops new
    // ones.
    static bool waitForFullReadQueue(KyCANSource* source, int timeoutInMs = 5000)
    {
        const KyReference<KyQueue> queue = source->getPrivate()->readQueue;
        return QTest::qWaitFor([&] { return queue->elementCount() == queue->capacity(); }, timeoutInMs);
    }

    // Frames written so far.
    int written() const { return m_written.load(); }

    void stop()
    {
        m_stop = true;
        wait();
    }

protected:
    // At most 16 frames a millisecond (7,000 to 10,000 a second here, about
    // a full 1 Mbit/s bus); the channel's own receive queue is emptied as it
    // goes, or the others' writes to it would wait and time out.
    void run() override
    {
        while (!m_stop) {
            for (int i = 0; i < 16; ++i) {
                if (KyTestCANBus::write(m_channel, Id, frameData(m_written), Std, 10) == 0)
                    ++m_written;
            }
            KyTestCANBus::readAll(m_channel);
            msleep(1);
        }
    }

private:
    static QByteArray frameData(int n) { return QByteArray(reinterpret_cast<const char*>(&n), 4); }

    KyCANChannel* m_channel;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_written{0};
};

#endif // KYCANTESTFLOOD_H
