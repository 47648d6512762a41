#ifndef KYXCPTESTOWNER_H
#define KYXCPTESTOWNER_H

// The XCP worker's owner in tests: keeps every record and log line the worker
// hands over (worker thread) for the test thread to read.
//
//     KyXCPTestOwner owner(&parser);
//     owner.addItem(parser.findMeasurement("speed"), -1, 1);   // event channel 1
//     KyXCPWorkerThread worker(transport, &owner);
//     worker.start();
//     QVERIFY(owner.waitForRecords([](const KyXCPTestOwner::Records& r) { return r.size() > 10; }, 2000));

#include "a2lmeasurement.h"
#include "a2lparser.h"
#include "kyreference.h"
#include "kyxcpdaqitem.h"
#include "kyxcpdata.h"
#include "kyxcpworkerowner.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QVector>

#include <atomic>
#include <functional>

class KyXCPTestOwner : public KyXCPWorkerOwner
{
public:
    using Records = QVector<KyReference<KyXCPData>>;

    explicit KyXCPTestOwner(A2lParser* parser = nullptr) : m_parser(parser) {}

    // Selected element (arrayIndex -1 for a scalar) on an event channel.
    KyReference<KyXCPDaqItem> addItem(const A2lMeasurement& measurement, int arrayIndex, int eventChannel)
    {
        KyReference<KyXCPDaqItem> item(new KyXCPDaqItem(measurement, arrayIndex));
        item->setEvent(eventChannel, QString());
        m_items.append(item);
        return item;
    }

    void handleWorkerData(KyXCPData* data) override
    {
        KyReference<KyXCPData> record(data);
        QMutexLocker lock(&m_mutex);
        m_records.append(record);
    }
    qint64 getCurrentTimeStampInUs() override { return m_timeStamp.fetch_add(1); }
    void logWorkerMessage(const QString& message) override
    {
        QMutexLocker lock(&m_mutex);
        m_log.append(message);
    }
    void abortFromWorker() override { m_aborts.fetch_add(1); }
    A2lParser* getA2lParser() override { return m_parser; }
    QList<KyReference<KyXCPDaqItem>> getDaqItems() override { return m_items; }
    bool isEtasBadDTOLength() override { return m_etasBadDTOLength; }
    // "address bytes previous" in hex, one per failed download.
    void downloadFailed(quint32 address, const QByteArray& bytes, const QByteArray& previous, const QString&) override
    {
        QMutexLocker lock(&m_mutex);
        m_failedDownloads << QStringLiteral("%1 %2 %3")
                                 .arg(address, 0, 16)
                                 .arg(QString::fromLatin1(bytes.toHex()), QString::fromLatin1(previous.toHex()));
    }
    QStringList failedDownloads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_failedDownloads;
    }

    void setEtasBadDTOLength(bool on) { m_etasBadDTOLength = on; }

    Records records() const
    {
        QMutexLocker lock(&m_mutex);
        return m_records;
    }
    QStringList log() const
    {
        QMutexLocker lock(&m_mutex);
        return m_log;
    }
    int aborts() const { return m_aborts.load(); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_records.clear();
        m_log.clear();
    }

    // Polls until predicate holds for the records so far; false on time-out.
    bool waitForRecords(const std::function<bool(const Records&)>& predicate, int timeoutInMs) const
    {
        QDeadlineTimer deadline(timeoutInMs);
        for (;;) {
            if (predicate(records()))
                return true;
            if (deadline.hasExpired())
                return false;
            QThread::msleep(2);
        }
    }

private:
    A2lParser* m_parser;
    QList<KyReference<KyXCPDaqItem>> m_items;
    mutable QMutex m_mutex;
    Records m_records;
    QStringList m_log;
    QStringList m_failedDownloads;
    std::atomic<qint64> m_timeStamp{1000};
    std::atomic<int> m_aborts{0};
    bool m_etasBadDTOLength = false;
};

#endif // KYXCPTESTOWNER_H
