// The heart-rate source on Qt Bluetooth's own D-Bus backend, against the
// BlueZ double (kytestbluezmock.h): a strap that goes away in mid-record
// (BlueZ reports Connected false) is said once, naming the device, and the
// project aborts to Idle; the samples before it stay in the log. Main
// thread.
#include "kybluetoothdeviceinfo.h"
#include "kydatasourceiterator.h"
#include "kyheartratemonitorsource.h"
#include "kyhrmdata.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytestbluezmock.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

namespace {
const QString Address = QStringLiteral("00:1A:7D:DA:71:13");
const QString Name = QStringLiteral("Heart Rate Sensor");
} // namespace

class TestKyHrmSourceBluez : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyTestBluezMock> m_bluez;

private slots:
    void initTestCase()
    {
        // Before any Qt D-Bus use: the double sets the system bus address.
        m_bluez.reset(new KyTestBluezMock(Address));
        QVERIFY2(m_bluez->isReady(), qPrintable(m_bluez->errorString()));
    }
    void cleanupTestCase() { m_bluez.reset(); }

    void strapGoesAway()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyHeartRateMonitorSource> source(
            new KyHeartRateMonitorSource(project.data(), KyBluetoothDeviceInfo(Name, Address, 0)));
        project->addDataSource(source.data());
        QStringList log;
        connect(source.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        KyReference<KyQueue> listener(source->acquireDataQeue());
        // Connecting and discovering through the double takes a while.
        QVERIFY2(kyTestArm(project.data(), 20000), qPrintable(log.join('\n')));
        QVERIFY(m_bluez->waitForNotifying(true));
        QVERIFY(project->startRecord(QStringLiteral("Run"), QString()));
        for (char rate : {char(61), char(72)}) {
            QVERIFY(m_bluez->notify(QByteArray::fromHex("06") + rate));
            // The worker reads it on its thread; the queue waits for it.
            const auto sample = KyReference<KyHRMData>::adopt(static_cast<KyHRMData*>(listener->get(5000)));
            QVERIFY2(sample, qPrintable(log.join('\n')));
            QCOMPARE(sample->getBPM(), float(rate));
        }
        source->releaseDataQueue(listener);

        QVERIFY(m_bluez->disconnectDevice());
        // The worker sees the loss at its next read; generous for a loaded
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(project->getCurrentState() == KyProject::Idle, 10000);
        QTest::qWait(300); // no second line comes
        QCOMPARE(log, QStringList{QStringLiteral("(%1 (%2)) ERROR: Bluetooth device %1 (%2) disconnected: the device "
                                                 "ended the connection")
                                      .arg(Name, Address)});

        const KyReference<KyLogDataFile> file = kyTestLogFile(project->getCurrentSession(), source.data());
        QVERIFY(file);
        KyReference<KyDataSourceIterator> it = source->startIterate(file.data());
        QVERIFY(it);
        QList<float> recorded;
        while (KyReference<KyData> data = it->nextData())
            recorded << static_cast<KyHRMData*>(data.data())->getBPM();
        QCOMPARE(recorded, (QList<float>{61, 72}));
    }
};

QTEST_MAIN(TestKyHrmSourceBluez)
#include "tst_kyhrmsourcebluez.moc"
