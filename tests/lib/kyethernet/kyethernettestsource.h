#ifndef KYETHERNETTESTSOURCE_H
#define KYETHERNETTESTSOURCE_H

// An Ethernet source for tests: the real KyEthernetSource base (worker,
// "etg" log and its ".data" side file, layer-3 dispatch) with a scripted
// device whose captureFrame hands out the given frames in order.
//
//     KyReference<KyEthernetTestSource> source(new KyEthernetTestSource);
//     project->addDataSource(source.data());
//     ... arm and start a record ...
//     source->addFrame(bytes, 1514, 250000); // 250 ms after the record's start
//     QVERIFY(source->waitUntilConsumed(3000));
//
// A frame given a time is stamped that long after the time zero of the log
// being written, so the log holds exactly that time; without one it is
// stamped with the capture clock. Every captured frame is also fed to the
// dispatch thread, as a capturing subclass does.

#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyethernetsourceprivate.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QThread>

#include <deque>

class KyEthernetTestSource : public KyEthernetSource
{
public:
    static constexpr qint64 CaptureClock = -1;

    explicit KyEthernetTestSource(const QString& friendlyName = QStringLiteral("eth-test"), int deviceIndex = 0)
        : KyEthernetSource(QStringLiteral("test0"), friendlyName, deviceIndex)
    {
    }

    // packetLength -1: the number of bytes.
    void addFrame(const QByteArray& bytes, int packetLength = -1, qint64 timeInLog = CaptureClock)
    {
        QMutexLocker lock(&m_mutex);
        m_frames.push_back(Item{bytes, packetLength < 0 ? bytes.size() : packetLength, timeInLog});
    }

    bool waitUntilConsumed(int ms)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                QMutexLocker lock(&m_mutex);
                if (m_frames.empty())
                    return true;
            }
            if (t.elapsed() > ms)
                return false;
            QThread::msleep(2);
        }
    }

    KyEthernetSourcePrivate* priv() const { return d; }

    void setDevice(int index) override
    {
        d->deviceIndex = index;
        d->updateDisplayName();
    }
    int getDevice() const override { return d->deviceIndex; }
    QStringList getDeviceList() const override { return {QStringLiteral("1 eth-test Test adapter")}; }

protected:
    ~KyEthernetTestSource() override { shutdownSource(); }

    bool setupSourceForCapture() override { return true; }

    KyReference<KyData> captureFrame(int, KyTimerBase* clock, bool& error) override
    {
        error = false;
        Item item;
        {
            QMutexLocker lock(&m_mutex);
            if (m_frames.empty()) {
                lock.unlock();
                QThread::msleep(2);
                return KyReference<KyData>();
            }
            item = m_frames.front();
            m_frames.pop_front();
        }
        const qint64 time = item.time == CaptureClock ? clock->elapsedInUs() : getPresentationTimeOffsetInUs() + item.time;
        KyReference<KyEthernetFrameData> frame(new KyEthernetFrameData(item.bytes, item.packetLength, time, time));
        d->feedSubHandlerThread(frame.data());
        return KyReference<KyData>(frame);
    }

private:
    struct Item
    {
        QByteArray bytes;
        int packetLength = 0;
        qint64 time = 0;
    };
    QMutex m_mutex;
    std::deque<Item> m_frames;
};

#endif // KYETHERNETTESTSOURCE_H
