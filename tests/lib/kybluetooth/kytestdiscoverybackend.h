// A discovery backend the tests script: each inquiry attempt takes the next
// scripted answer; once the script is used up an inquiry blocks like a long
// radio inquiry until it is interrupted. Every step is written to one event
// log (shared with the test's direct receivers of the agent's signals), so a
// test reads the order of cycles, attempts and announcements.
#ifndef KYTESTDISCOVERYBACKEND_H
#define KYTESTDISCOVERYBACKEND_H

#include "kybluetoothdiscoverybackend.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <memory>

class KyTestDiscoveryBackend : public KyBluetoothDiscoveryBackend
{
public:
    // An attempt: "ok:Name@addr,Name@addr" (empty list: "ok:"),
    // "refused" (does not start) or "failed:Name@addr,..." (fails after
    // finding those).
    void setScript(const QStringList& attempts)
    {
        QMutexLocker lock(&mutex);
        script = attempts;
    }
    void setLowEnergy(const QList<KyBluetoothDeviceInfo>& devices)
    {
        QMutexLocker lock(&mutex);
        lowEnergy = devices;
    }

    void log(const QString& entry)
    {
        QMutexLocker lock(&mutex);
        events << entry;
        changed.wakeAll();
    }
    QStringList eventLog()
    {
        QMutexLocker lock(&mutex);
        return events;
    }
    bool isBlocked()
    {
        QMutexLocker lock(&mutex);
        return blocked;
    }
    int inquiryThreadCount()
    {
        QMutexLocker lock(&mutex);
        return inquiryThreads.size();
    }
    int lowEnergyCallCount()
    {
        QMutexLocker lock(&mutex);
        return lowEnergyCalls;
    }
    // Waits until an inquiry blocks past the end of the script.
    bool waitUntilBlocked(int timeoutMs = 10000)
    {
        QMutexLocker lock(&mutex);
        while (!blocked) {
            if (!changed.wait(&mutex, timeoutMs))
                return false;
        }
        return true;
    }

    std::unique_ptr<KyBluetoothInquiry> createInquiry() override
    {
        QMutexLocker lock(&mutex);
        inquiryThreads.insert(QThread::currentThread());
        return std::unique_ptr<KyBluetoothInquiry>(new Inquiry(this));
    }
    QList<KyBluetoothDeviceInfo> knownLowEnergyDevices() override
    {
        QMutexLocker lock(&mutex);
        ++lowEnergyCalls;
        return lowEnergy;
    }

    static QList<KyBluetoothInquiryResult> results(const QString& list)
    {
        QList<KyBluetoothInquiryResult> found;
        for (const QString& entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int at = entry.indexOf(QLatin1Char('@'));
            KyBluetoothInquiryResult r;
            r.name = entry.left(at);
            r.addressText = entry.mid(at + 1);
            r.rawAddress = KyBluetoothDeviceInfo::rawAddressFromBluetoothAddress(r.addressText);
            found << r;
        }
        return found;
    }

    QMutex mutex;
    QWaitCondition changed;
    QStringList script;
    QStringList events;
    QList<KyBluetoothDeviceInfo> lowEnergy;
    QSet<QThread*> inquiryThreads;
    int lowEnergyCalls = 0;
    bool blocked = false;

private:
    class Inquiry : public KyBluetoothInquiry
    {
    public:
        explicit Inquiry(KyTestDiscoveryBackend* backend) : m_backend(backend) {}

        Status run(QList<KyBluetoothInquiryResult>* found, QString* error) override
        {
            KyTestDiscoveryBackend* b = m_backend;
            QMutexLocker lock(&b->mutex);
            b->events << QStringLiteral("inq");
            b->changed.wakeAll();
            if (b->script.isEmpty()) {
                b->blocked = true;
                b->changed.wakeAll();
                while (!m_interrupted)
                    b->changed.wait(&b->mutex);
                b->blocked = false;
                return Finished;
            }
            const QString attempt = b->script.takeFirst();
            if (attempt == QLatin1String("refused")) {
                *error = QStringLiteral("radio busy");
                return NotStarted;
            }
            const int colon = attempt.indexOf(QLatin1Char(':'));
            *found = results(attempt.mid(colon + 1));
            if (attempt.startsWith(QLatin1String("failed"))) {
                *error = QStringLiteral("link lost");
                return Failed;
            }
            return Finished;
        }
        void interrupt() override
        {
            QMutexLocker lock(&m_backend->mutex);
            m_interrupted = true;
            m_backend->changed.wakeAll();
        }

    private:
        KyTestDiscoveryBackend* m_backend;
        bool m_interrupted = false; // guarded by the backend's mutex
    };
};

#endif // KYTESTDISCOVERYBACKEND_H
