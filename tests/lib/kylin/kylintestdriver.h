#ifndef KYLINTESTDRIVER_H
#define KYLINTESTDRIVER_H

// A LIN driver of the test itself, added to the LIN driver factory beside
// the virtual one: its channel list can grow and shrink, a channel can be
// told to refuse open, and it counts driverRef and driverUnref. Its
// channels never receive anything. No Q_OBJECT (the header is not run
// through moc): the base's invokables reach the overrides. GUI thread,
// except the channel calls of a source worker (atomics).

#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QThread>

#include <atomic>

class KyTestLINChannel : public KyLINChannel
{
public:
    KyTestLINChannel(KyLINDriver* driver, const QString& name, const QString& description)
        : m_driver(driver), m_name(name), m_description(description)
    {
    }

    std::atomic<bool> failOpen{false};
    std::atomic<int> opens{0};

    const QString getObjectText() override { return m_name; }
    QString getDeviceDescription() const override { return m_description; }
    QString getLastErrorString() override { return QStringLiteral("test channel refuses"); }
    bool open(bool) override
    {
        ++opens;
        return !failOpen.load();
    }
    bool close() override { return true; }
    int getCapabilities() override { return 0; }
    bool busOn() override { return true; }
    bool busOff() override { return true; }
    bool setBitRate(int bitsPerSecond) override
    {
        bitRate = bitsPerSecond;
        return true;
    }
    bool setResponse(quint32, const quint8*, quint32, quint32) override { return true; }
    bool clearResponse(quint32) override { return true; }
    bool clearAllResponses() override { return true; }
    int read(quint32&, quint8*, quint32&, quint32&, qint64&, int timeoutInMs) override
    {
        QThread::msleep(ulong(qBound(0, timeoutInMs, 20)));
        return Timeout;
    }
    int write(quint32, const quint8*, quint32, quint32, int) override { return Ok; }
    int requestFrame(quint32) override { return Ok; }
    int sendWakeUp(int) override { return Ok; }
    KyLINDriver* getDriver() override { return m_driver; }

    std::atomic<int> bitRate{-1};

private:
    KyLINDriver* m_driver;
    QString m_name;
    QString m_description;
};

class KyTestLINDriver : public KyLINDriver
{
public:
    // priority: place in the factory's channel list (the virtual driver has 50).
    KyTestLINDriver(const QString& name, int priority) : KyLINDriver(name, QStringLiteral("Test LIN driver"))
    {
        setDriverPriorityOrder(priority);
        KyLINDriverFactory::instance()->addPluginInstance(this);
    }
    ~KyTestLINDriver() override { m_channels.clear(); }

    // Adds a channel; announce with KyLINDriverFactory::dispatchChannelListUpdated.
    KyTestLINChannel* addChannel(const QString& name, const QString& description = QString())
    {
        m_channels << KyReference<KyTestLINChannel>(new KyTestLINChannel(this, name, description));
        return m_channels.last().data();
    }
    void removeChannels() { m_channels.clear(); }

    QString getDriverDescription() override { return QStringLiteral("Test LIN interface driver"); }
    int getChannelCount() override { return m_channels.size(); }
    QString getChannelName(int index) override { return m_channels.value(index) ? m_channels[index]->getObjectText() : QString(); }
    KyLINChannel* getChannel(int index) override { return m_channels.value(index).data(); }
    void driverRef() override { ++refs; }
    void driverUnref() override { --refs; }

    int refs = 0;

private:
    QList<KyReference<KyTestLINChannel>> m_channels;
};

#endif // KYLINTESTDRIVER_H
