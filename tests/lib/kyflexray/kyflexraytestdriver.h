#ifndef KYFLEXRAYTESTDRIVER_H
#define KYFLEXRAYTESTDRIVER_H

// A FlexRay driver of the test itself, added to the FlexRay driver factory
// beside any loaded one: its channels hand out the items a test queues (or
// the same ready frame forever), record every write and answer writes with a
// result the test sets. No Q_OBJECT (the header is not run through moc).
// GUI thread, except read on a source's capture worker (mutex, atomics).

#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"
#include "kyflexrayframedata.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QThread>

#include <atomic>
#include <cstring>

class KyTestFlexRayChannel : public KyFlexRayChannel
{
public:
    struct Item
    {
        quint16 slot;
        quint8 cycle;
        QByteArray payload;
        quint32 flags;
        qint64 time;
    };
    struct Write
    {
        quint32 mode;
        quint8 baseCycle;
        quint8 repetition;
        quint16 slot;
        QByteArray payload;
        quint32 flags;
        int timeoutInMs;
    };

    explicit KyTestFlexRayChannel(const QString& name) : m_name(name) {}

    const QString getObjectText() override { return m_name; }
    QString getLastErrorString() override { return QStringLiteral("test channel refuses"); }
    bool open() override
    {
        if (failOpen || isOpen)
            return false;
        isOpen = true;
        return true;
    }
    bool close() override
    {
        const bool was = isOpen.exchange(false);
        active = false;
        return was;
    }
    quint32 getCapabilities() override { return capabilities; }
    bool activate(const ClusterConfig& config, bool spy, bool wakeup, bool coldStart, int startupSlotId) override
    {
        QMutexLocker lock(&m_mutex);
        activatedWith = config;
        switches = {spy, wakeup, coldStart};
        startupSlot = startupSlotId;
        m_activatedAt.start();
        active = !failActivate;
        return active;
    }
    bool deactivate() override
    {
        active = false;
        return true;
    }
    int read(quint16& slotId, quint8& cycleCount, quint8* payload, quint16& length, quint32& flags,
             qint64& timeInUs, int timeoutInMs) override
    {
        if (readError)
            return -7;
        if (readyFrames) {
            // The bench's producer: the same 16-byte frame at once, readyLimit times.
            if (m_served >= quint64(readyLimit.load())) {
                QThread::msleep(ulong(qBound(0, timeoutInMs, 10)));
                return Timeout;
            }
            slotId = 9;
            cycleCount = quint8(m_served.fetch_add(1) & 63);
            std::memset(payload, 0xa5, 16);
            length = 16;
            flags = 0x2000;
            timeInUs = qint64(m_served.load());
            return Ok;
        }
        {
            QMutexLocker lock(&m_mutex);
            if (!m_items.isEmpty()) {
                const Item item = m_items.takeFirst();
                slotId = item.slot;
                cycleCount = item.cycle;
                std::memset(payload, 0, KyFlexRayFrameData::MaxLength);
                std::memcpy(payload, item.payload.constData(), size_t(item.payload.size()));
                length = quint16(item.payload.size());
                flags = item.flags;
                timeInUs = item.time;
                return Ok;
            }
        }
        QThread::msleep(ulong(qBound(0, timeoutInMs, 10)));
        return Timeout;
    }
    int write(quint32 txMode, quint8 baseCycle, quint8 cycleRepetition, quint16 slotId, const quint8* payload,
              quint16 length, quint32 flags, int timeoutInMs) override
    {
        QMutexLocker lock(&m_mutex);
        writes << Write{txMode,
                        baseCycle,
                        cycleRepetition,
                        slotId,
                        QByteArray(reinterpret_cast<const char*>(payload), length),
                        flags,
                        timeoutInMs};
        return writeResult;
    }

    void queue(const Item& item)
    {
        QMutexLocker lock(&m_mutex);
        m_items << item;
    }
    QList<Write> takeWrites()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(writes, {});
    }
    // Microseconds since the last activate (the channel's time base).
    qint64 sinceActivationInUs()
    {
        QMutexLocker lock(&m_mutex);
        return m_activatedAt.isValid() ? m_activatedAt.nsecsElapsed() / 1000 : 0;
    }
    quint64 served() const { return m_served.load(); }
    int pending()
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }

    std::atomic<bool> failOpen{false};
    std::atomic<bool> failActivate{false};
    std::atomic<bool> readError{false};
    std::atomic<bool> readyFrames{false};
    std::atomic<qint64> readyLimit{0};
    std::atomic<bool> isOpen{false};
    std::atomic<bool> active{false};
    std::atomic<int> writeResult{Ok};
    quint32 capabilities = 0;
    ClusterConfig activatedWith;
    QList<bool> switches;
    int startupSlot = -1;

private:
    QString m_name;
    QMutex m_mutex;
    QElapsedTimer m_activatedAt;
    QList<Item> m_items;
    QList<Write> writes;
    std::atomic<quint64> m_served{0};
};

class KyTestFlexRayDriver : public KyFlexRayDriver
{
public:
    KyTestFlexRayDriver(const QString& name, const QStringList& channels)
        : KyFlexRayDriver(name, QStringLiteral("Test FlexRay driver"))
    {
        for (const QString& c : channels)
            m_channels << KyReference<KyTestFlexRayChannel>(new KyTestFlexRayChannel(c));
        KyFlexRayDriverFactory::instance()->addPluginInstance(this);
    }
    ~KyTestFlexRayDriver() override { m_channels.clear(); }

    QString getDriverDescription() override { return QStringLiteral("Test FlexRay interface driver"); }
    int getChannelCount() override { return m_channels.size(); }
    QString getChannelName(int index) override
    {
        return m_channels.value(index) ? m_channels[index]->getObjectText() : QString();
    }
    KyFlexRayChannel* getChannel(int index) override { return m_channels.value(index).data(); }
    KyTestFlexRayChannel* channel(int index) { return m_channels.value(index).data(); }

    // Position of a channel in the factory's list.
    int deviceIndex(int index)
    {
        return KyFlexRayDriverFactory::instance()->getChannelList().indexOf(
            KyReference<KyFlexRayChannel>(getChannel(index)));
    }

private:
    QList<KyReference<KyTestFlexRayChannel>> m_channels;
};

#endif // KYFLEXRAYTESTDRIVER_H
