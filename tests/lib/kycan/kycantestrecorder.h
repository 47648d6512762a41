#ifndef KYCANTESTRECORDER_H
#define KYCANTESTRECORDER_H

// A CAN channel that records every write, for the tests that must see what
// a source hands to its channel whatever a driver would make of it: the
// virtual driver refuses a frame that has neither the standard nor the
// extended flag (a statistics record has only 0x10000), so a frame that
// should never be written would go unnoticed on the virtual bus.
//
// The channel accepts every write while on bus and stamps it on the clock
// it was synchronised to; it never receives anything (a read waits for its
// time-out). setGone stands for an adapter pulled out: every read and write
// fails at once. KyTestRecordingCANDriver::channel() puts one such channel in
// the driver factory's list, so that a source finds it by name.
//
// Written from any thread (replay threads, source workers), read by the
// test's thread.

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycantestbus.h"
#include "kyreference.h"
#include "kytimerbase.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QVector>
#include <QtCore/QWaitCondition>

#include <climits>

class KyTestRecordingCANChannel : public KyCANChannel
{
public:
    explicit KyTestRecordingCANChannel(KyCANDriver* driver) : m_driver(driver) {}

    const QString getObjectText() override { return QStringLiteral("Recording CAN channel"); }
    QString getLastErrorString() override
    {
        QMutexLocker lock(&m_mutex);
        return m_gone ? QStringLiteral("Recording channel gone") : QStringLiteral("Recording channel not on bus");
    }
    bool open(quint32) override
    {
        QMutexLocker lock(&m_mutex);
        m_open = true;
        return true;
    }
    bool close() override
    {
        QMutexLocker lock(&m_mutex);
        m_open = m_onBus = false;
        m_closed.wakeAll();
        return true;
    }
    quint32 getCapabilities() override { return CapExtendedId; }
    bool busOn() override
    {
        QMutexLocker lock(&m_mutex);
        m_onBus = m_open;
        return m_onBus;
    }
    bool busOff() override
    {
        QMutexLocker lock(&m_mutex);
        m_onBus = false;
        return true;
    }
    bool setBusParameters(int, int, int) override { return true; }
    bool setDriverMode(int) override { return true; }
    // Every kind unless setSendableFrameKinds said otherwise; writes are
    // recorded whatever they carry.
    quint32 getSendableFrameKinds() override
    {
        QMutexLocker lock(&m_mutex);
        return m_sendable;
    }
    ReadResult read(quint32&, quint8*, quint32&, quint32&, qint64&, qint64&, int timeoutInMs) override
    {
        QMutexLocker lock(&m_mutex);
        if (m_gone)
            return ReadError;
        if (m_open)
            m_closed.wait(&m_mutex, timeoutInMs < 0 ? ULONG_MAX : ulong(timeoutInMs));
        return m_open ? ReadTimeout : ReadError;
    }
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_onBus || m_gone)
            return SendNotOnBus;
        m_writes << KyTestCANFrame{id, flags, QByteArray(reinterpret_cast<const char*>(data), int(length)),
                                   m_clock ? m_clock->elapsedInUs() : 0};
        return SendOk;
    }
    void synchToTimer(KyTimerBase* timer) override
    {
        QMutexLocker lock(&m_mutex);
        m_clock = timer;
    }
    qint64 getCurrentTimeInUs() override
    {
        QMutexLocker lock(&m_mutex);
        return m_clock ? m_clock->elapsedInUs() : 0;
    }
    int getBusLoad() override { return 0; }
    KyCANDriver* getDriver() override { return m_driver; }

    // Every write so far, in order, with the time it was made.
    QVector<KyTestCANFrame> writes()
    {
        QMutexLocker lock(&m_mutex);
        return m_writes;
    }
    void clearWrites()
    {
        QMutexLocker lock(&m_mutex);
        m_writes.clear();
    }
    void setSendableFrameKinds(quint32 kinds)
    {
        QMutexLocker lock(&m_mutex);
        m_sendable = kinds;
    }
    void setGone(bool gone)
    {
        QMutexLocker lock(&m_mutex);
        m_gone = gone;
        m_closed.wakeAll();
    }

private:
    KyCANDriver* m_driver;
    QMutex m_mutex;
    QWaitCondition m_closed;
    bool m_open = false;
    bool m_onBus = false;
    bool m_gone = false;
    quint32 m_sendable = FrameRemote | FrameWakeUp | FrameError;
    KyReference<KyTimerBase> m_clock;
    QVector<KyTestCANFrame> m_writes;
};

class KyTestRecordingCANDriver : public KyCANDriver
{
public:
    // The recording channel of the factory's list; the driver is added once
    // per process, on first use (GUI thread).
    static KyTestRecordingCANChannel* channel()
    {
        static KyTestRecordingCANDriver* driver = [] {
            auto* d = new KyTestRecordingCANDriver;
            KyCANDriverFactory::instance()->addPluginInstance(d);
            return d;
        }();
        return driver->m_channel.data();
    }

    QString getDriverDescription() override { return QStringLiteral("Recording test driver"); }
    int getChannelCount() override { return 1; }
    QString getChannelName(int) override { return m_channel->getObjectText(); }
    KyCANChannel* getChannel(int index) override { return index == 0 ? m_channel.data() : nullptr; }
    bool enumerateDevices() override { return false; }

private:
    KyTestRecordingCANDriver()
        : KyCANDriver(QStringLiteral("recording-test-can-driver"), QStringLiteral("Recording test driver"))
        , m_channel(new KyTestRecordingCANChannel(this))
    {
    }

    KyReference<KyTestRecordingCANChannel> m_channel;
};

#endif // KYCANTESTRECORDER_H
