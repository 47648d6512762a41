// KyBluetoothGattDevice on the loopback peripheral: connecting, the
// characteristic table, enabling notifications with its failures and
// diagnostics, and the one-value buffer between the notifying thread and the
// reader.
#include "kybluetoothdeviceinfo.h"
#include "kybluetoothgattdevice.h"
#include "kybluetoothloopbackgattperipheral.h"
#include "kyreference.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <atomic>

// Exercises a GATT device object against an in-process peripheral that init() builds anew for each
// test. Most tests get a connected and listed device from listedDevice(), enable notifications,
// push values with the peripheral's notify() and take them back with readNotificationData().
// Failures are injected by flags on the peripheral, and its counters show what the device left
// open or registered. The library's diagnostics are collected by a message handler in a
// mutex-guarded list, which tests empty before the step they check. The UUID type is declared as a
// meta-type so that it can be a test data column.
Q_DECLARE_METATYPE(KyBluetoothGattUuid)

namespace {

const QString Address = QStringLiteral("00:1A:7D:DA:71:13");
// Lower case matters: this text is compared with uuidToString() results and used as a key of the
// characteristic hash, where case counts.
const QString Measurement = QStringLiteral("00002a37-0000-1000-8000-00805f9b34fb");

// Warnings and critical lines of the library's category, as "W text" and
// "C text".
QMutex g_messagesMutex;
QStringList g_messages;
// Set by initTestCase() and put back by cleanupTestCase(); captureMessage() passes on to it
// whatever it does not keep.
QtMessageHandler g_previousHandler = nullptr;

// Keeps warnings and critical lines of one category and swallows them, so they do not reach the
// test output. Everything else, including that category's debug lines, goes to the previous
// handler. Qt calls a handler in the thread that logs, hence the lock around the list.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (qstrcmp(context.category, "pelkora.bluetooth") == 0 && (type == QtWarningMsg || type == QtCriticalMsg)) {
        QMutexLocker lock(&g_messagesMutex);
        g_messages.append((type == QtWarningMsg ? QStringLiteral("W ") : QStringLiteral("C ")) + text);
        return;
    }
    g_previousHandler(type, context, text);
}

// Copies and clears under one lock, so a line logged by another thread meanwhile is either in this
// result or kept for the next call.
QStringList takeMessages()
{
    QMutexLocker lock(&g_messagesMutex);
    QStringList messages = g_messages;
    g_messages.clear();
    return messages;
}

QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

KyBluetoothGattCharacteristicInfo characteristic(const KyBluetoothGattUuid& uuid, int handle)
{
    KyBluetoothGattCharacteristicInfo c;
    c.uuid = uuid;
    c.valueHandle = handle;
    return c;
}

// A device on the loopback peripheral, connected and listed.
KyReference<KyBluetoothGattDevice> listedDevice()
{
    KyReference<KyBluetoothGattDevice> device(
        new KyBluetoothGattDevice(KyBluetoothDeviceInfo(QStringLiteral("HRM"), Address, 0)));
    // QVERIFY cannot be used in a function that returns a value, because it leaves with a plain
    // return on failure. An empty reference reports the failure instead, and callers check it with
    // QVERIFY(device).
    if (!device->connect() || !device->listCharacteristics().contains(Measurement))
        return KyReference<KyBluetoothGattDevice>();
    return device;
}

} // namespace

class TestKyBluetoothGattDevice : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KyBluetoothLoopbackGattPeripheral> peripheral;

private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(captureMessage); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void init()
    {
        // cleanup() has already destroyed the previous peripheral, so connections, counters and
        // failure flags do not carry over from one test or data row to the next.
        peripheral.reset(new KyBluetoothLoopbackGattPeripheral(Address));
        peripheral->addService(KyBluetoothLoopbackGattPeripheral::heartRateService());
        peripheral->install();
        // Drops lines logged during the previous test or this setup, so a test starts with an
        // empty list.
        takeMessages();
    }
    void cleanup() { peripheral.reset(); }

    void uuidText_data()
    {
        QTest::addColumn<KyBluetoothGattUuid>("uuid");
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << KyBluetoothGattUuid::fromShort(0x2a37) << Measurement;
        QTest::newRow("short, all digits") << KyBluetoothGattUuid::fromShort(0xfe0a)
                                           << "0000fe0a-0000-1000-8000-00805f9b34fb";
        // Zeros inside the last two groups must survive: the bytes 0b c2 and 03 04 d5 06 07 e8
        // become "0bc2-0304d50607e8". Printing the bytes without padding would shorten the text.
        QTest::newRow("long, lower case, leading zeros")
            << KyBluetoothGattUuid::fromLong(QUuid(0x0000abcd, 0x0e0f, 0x00a1, 0x0b, 0xc2, 0x03, 0x04, 0xd5, 0x06,
                                                   0x07, 0xe8))
            << "0000abcd-0e0f-00a1-0bc2-0304d50607e8";
        // A long UUID given in upper case must yield the same text as the short 0x2a37, since that
        // text is the lookup key.
        QTest::newRow("long on the base UUID")
            << KyBluetoothGattUuid::fromLong(QUuid(QStringLiteral("{00002A37-0000-1000-8000-00805F9B34FB}")))
            << Measurement;
    }
    void uuidText()
    {
        QFETCH(KyBluetoothGattUuid, uuid);
        QFETCH(QString, text);
        QCOMPARE(KyBluetoothGattDevice::uuidToString(uuid), text);
    }

    void connect_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("connected");
        QTest::newRow("known device") << Address << 0 << true;
        QTest::newRow("address in lower case") << Address.toLower() << 0 << true;
        QTest::newRow("unknown device") << QStringLiteral("00:1A:7D:DA:71:14") << 0 << false;
        QTest::newRow("open fails") << Address << int(KyBluetoothLoopbackGattPeripheral::FailOpen) << false;
    }
    void connect()
    {
        QFETCH(QString, address);
        QFETCH(int, failures);
        QFETCH(bool, connected);
        peripheral->setFailures(failures);
        KyReference<KyBluetoothGattDevice> device(
            new KyBluetoothGattDevice(KyBluetoothDeviceInfo(QStringLiteral("HRM"), address, 0)));
        QCOMPARE(device->connect(), connected);
        // Repeating the call must give the same answer in both cases: still connected after a
        // success, refused again after a failure.
        QCOMPARE(device->connect(), connected);
        // A second connect opens nothing more.
        QCOMPARE(peripheral->openCount(), connected ? 1 : 0);
        QCOMPARE(peripheral->connectionCount(), connected ? 1 : 0);
        // Dropping the only reference has to close the connection, without a call to disconnect().
        device.reset();
        QCOMPARE(peripheral->connectionCount(), 0);
    }

    void listCharacteristics()
    {
        // Two services that both carry 0x2A37: the later one wins, in the
        // result and in the table enableNotification uses.
        KyBluetoothGattServiceInfo vendor;
        vendor.uuid = KyBluetoothGattUuid::fromLong(QUuid(QStringLiteral("{6e400001-b5a3-f393-e0a9-e50e24dcca9e}")));
        vendor.characteristics << characteristic(KyBluetoothGattUuid::fromShort(0x2a37), 0x0021)
                               << characteristic(KyBluetoothGattUuid::fromLong(QUuid(
                                                     QStringLiteral("{6e400003-b5a3-f393-e0a9-e50e24dcca9e}"))),
                                                 0x0024);
        KyBluetoothGattServiceInfo battery;
        battery.uuid = KyBluetoothGattUuid::fromShort(0x180f);
        battery.characteristics << characteristic(KyBluetoothGattUuid::fromShort(0x2a19), 0x0031);
        // The second argument lists value handles that get no configuration descriptor. 0x000d is
        // the measurement of the heart rate service that init() added, not one of vendor's own
        // handles.
        peripheral->addService(vendor, {0x000d});
        peripheral->addService(battery);

        KyReference<KyBluetoothGattDevice> device(
            new KyBluetoothGattDevice(KyBluetoothDeviceInfo(QStringLiteral("HRM"), Address, 0)));
        QVERIFY(device->connect());
        // The UUID is the key, so the two 0x2A37 entries collapse into one: handle 0x000d is
        // replaced by 0x0021, and three entries remain.
        const QHash<QString, int> expected{{Measurement, 0x0021},
                                           {QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e"), 0x0024},
                                           {QStringLiteral("00002a19-0000-1000-8000-00805f9b34fb"), 0x0031}};
        QCOMPARE(device->listCharacteristics(), expected);
        // The first 0x2A37 (handle 0x000d) has no configuration descriptor;
        // the table's entry is the second one, which has.
        QVERIFY(device->enableNotification(Measurement));
        QCOMPARE(takeMessages(), QStringList());
    }

    void listCharacteristicsFails_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<int>("failures");
        // No failure flag is needed here, as the missing connection alone must make the listing
        // fail.
        QTest::newRow("not connected") << false << 0;
        QTest::newRow("services cannot be listed") << true << int(KyBluetoothLoopbackGattPeripheral::FailServices);
    }
    void listCharacteristicsFails()
    {
        QFETCH(bool, connect);
        QFETCH(int, failures);
        peripheral->setFailures(failures);
        KyReference<KyBluetoothGattDevice> device(
            new KyBluetoothGattDevice(KyBluetoothDeviceInfo(QStringLiteral("HRM"), Address, 0)));
        if (connect)
            QVERIFY(device->connect());
        QVERIFY(device->listCharacteristics().isEmpty());
        const QStringList messages = takeMessages();
        // The count is checked before first() is used below, which must not be called on an empty
        // list.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith("C BluetoothGATTGetServices failed"), qPrintable(messages.first()));
        // Nothing was put in the table.
        QVERIFY(!device->enableNotification(Measurement));
    }

    void enableNotification_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("withConfiguration");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("message");
        QTest::newRow("enabled") << Measurement << 0 << true << true << QString();
        // A UUID that is not in the table is refused without a log line, unlike the failures in
        // the rows below.
        QTest::newRow("unknown characteristic: no diagnostic")
            << QStringLiteral("00002a38-0000-1000-8000-00805f9b34fb") << 0 << true << false << QString();
        QTest::newRow("descriptors cannot be listed")
            << Measurement << int(KyBluetoothLoopbackGattPeripheral::FailDescriptors) << true << false
            << "C BluetoothGATTGetDescriptors failed";
        // With false in the third column the peripheral is built with 0x000d in its list of
        // handles lacking the descriptor.
        QTest::newRow("no configuration descriptor")
            << Measurement << 0 << false << false << "C Client Characteristics Configuration not found";
        QTest::newRow("configuration write fails")
            << Measurement << int(KyBluetoothLoopbackGattPeripheral::FailEnableNotifications) << true << false
            << "C BluetoothGATTSetDescriptorValue failed";
        QTest::newRow("registration fails")
            << Measurement << int(KyBluetoothLoopbackGattPeripheral::FailRegistration) << true << false
            << "C BluetoothGATTRegisterEvent failed";
    }
    void enableNotification()
    {
        QFETCH(QString, uuid);
        QFETCH(int, failures);
        QFETCH(bool, withConfiguration);
        QFETCH(bool, enabled);
        QFETCH(QString, message);
        // This replaces the peripheral from init(). The old one is destroyed within reset(), so it
        // is gone before the new one is installed below.
        peripheral.reset(new KyBluetoothLoopbackGattPeripheral(Address));
        peripheral->addService(KyBluetoothLoopbackGattPeripheral::heartRateService(),
                               withConfiguration ? QVector<int>() : QVector<int>{0x000d});
        peripheral->install();
        KyReference<KyBluetoothGattDevice> device = listedDevice();
        QVERIFY(device);
        // The failure is set only after listedDevice() has connected and filled the table, so that
        // it strikes enableNotification() and not the preparation.
        peripheral->setFailures(failures);
        takeMessages();

        QCOMPARE(device->enableNotification(uuid), enabled);
        const QStringList messages = takeMessages();
        if (message.isEmpty()) {
            QCOMPARE(messages, QStringList());
        } else {
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().startsWith(message), qPrintable(messages.first()));
        }
        // A failed attempt must leave nothing registered behind, and notify(), which returns how
        // many registrations it reached, must then give 0.
        QCOMPARE(peripheral->registrationCount(), enabled ? 1 : 0);
        QCOMPARE(peripheral->notify(Measurement, bytes("0648")), enabled ? 1 : 0);
    }

    void enableNotificationTwice()
    {
        KyReference<KyBluetoothGattDevice> device = listedDevice();
        QVERIFY(device);
        QVERIFY(device->enableNotification(Measurement));
        QCOMPARE(takeMessages(), QStringList());
        QVERIFY(device->enableNotification(Measurement));
        // The line is compared in full, so the text logged by the library must match it letter for
        // letter.
        QCOMPARE(takeMessages(), QStringList{"W *** Unregistering previoius GATT event handler"});
        // The second call writes the configuration again but replaces the registration, so two
        // writes stand against one registration and a value is delivered once, not twice.
        QCOMPARE(peripheral->configurationWriteCount(), 2);
        QCOMPARE(peripheral->registrationCount(), 1);
        QCOMPARE(peripheral->notify(Measurement, bytes("0648")), 1);
        QByteArray data;
        bool error = false;
        // The value arrives although the handle passed is 0 and not that of the measurement: the
        // buffer is not kept per handle.
        QVERIFY(device->readNotificationData(0, data, 0, error));
        QCOMPARE(data, bytes("0648"));
    }

    // Values notified before the reads (in order), then reads with timeout 0
    // until one finds nothing: what each read took.
    void buffer_data()
    {
        QTest::addColumn<QList<QByteArray>>("notified");
        QTest::addColumn<QList<QByteArray>>("read");
        QTest::newRow("nothing") << QList<QByteArray>() << QList<QByteArray>();
        QTest::newRow("one value") << QList<QByteArray>{bytes("0048")} << QList<QByteArray>{bytes("0048")};
        // Both values arrive before the first read. That read takes 0049, the second finds
        // nothing, and 0048 is never seen.
        QTest::newRow("newest of two wins, then empty")
            << QList<QByteArray>{bytes("0048"), bytes("0049")} << QList<QByteArray>{bytes("0049")};
        QTest::newRow("empty value ignored") << QList<QByteArray>{QByteArray()} << QList<QByteArray>();
        QTest::newRow("empty value keeps the one before")
            << QList<QByteArray>{bytes("0048"), QByteArray()} << QList<QByteArray>{bytes("0048")};
    }
    void buffer()
    {
        QFETCH(QList<QByteArray>, notified);
        QFETCH(QList<QByteArray>, read);
        KyReference<KyBluetoothGattDevice> device = listedDevice();
        QVERIFY(device);
        QVERIFY(device->enableNotification(Measurement));
        // Even an empty value must reach the registered handler and count as 1; it is the device
        // that then ignores it.
        for (const QByteArray& value : notified)
            QCOMPARE(peripheral->notify(Measurement, value), 1);

        QList<QByteArray> taken;
        // A marker that no row notifies: if it is still there after the loop, the read that found
        // nothing left the caller's data alone.
        QByteArray data = "untouched";
        bool error = false;
        while (device->readNotificationData(0, data, 0, error)) {
            taken.append(data);
            // Setting the marker again in each round is what lets the check below judge the last,
            // failing read.
            data = "untouched";
        }
        QCOMPARE(taken, read);
        QCOMPARE(data, QByteArray("untouched"));
        // Finding nothing is reported by the return value alone and is not an error.
        QCOMPARE(error, false);
    }

    void readTimeout_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::newRow("0 returns at once") << 0;
        QTest::newRow("150 ms") << 150;
    }
    void readTimeout()
    {
        QFETCH(int, timeout);
        KyReference<KyBluetoothGattDevice> device = listedDevice();
        QVERIFY(device);
        QVERIFY(device->enableNotification(Measurement));
        QByteArray data;
        bool error = false;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!device->readNotificationData(0, data, timeout, error));
        // Taken once, so that the check and its failure text speak of the same time. For a timeout
        // of 150, results from 150 to 1149 ms pass.
        const qint64 elapsed = timer.elapsed();
        // The upper bound leaves room for a loaded machine's scheduling.
        QVERIFY2(elapsed >= timeout && elapsed < timeout + 1000, qPrintable(QString::number(elapsed)));
        QVERIFY(!error);
    }

    // A reader waiting without limit is woken by a value from another
    // thread; a burst from that thread reaches the reader in order, without
    // torn values, and ends on the newest.
    void valuesFromAnotherThread()
    {
        KyReference<KyBluetoothGattDevice> device = listedDevice();
        QVERIFY(device);
        QVERIFY(device->enableNotification(Measurement));
        const int count = 20000;
        // Written by the notifying thread and checked later in the test's own thread, since a
        // QVERIFY in the lambda would only leave the lambda.
        std::atomic<bool> reachedAll{true};
        QThread* notifier = QThread::create([&]() {
            // Gives the reader time to be waiting already, so the first value has to wake it
            // rather than be found in the buffer.
            QThread::msleep(50);
            for (int i = 1; i <= count; ++i) {
                // The same number in every byte: a torn value would mix two.
                const QByteArray value(8, char(i & 0xff));
                // The fill byte repeats after 256 values, so a six-digit number goes in front. For
                // i = 300 the value is "000300" and eight bytes 0x2c, 14 bytes in all.
                QByteArray tagged = QByteArray::number(i).rightJustified(6, '0') + value;
                if (peripheral->notify(Measurement, tagged) != 1)
                    reachedAll = false;
            }
        });
        notifier->start();
        // A failing check returns from the test early while the thread may still be using the
        // locals captured by reference. The guard is declared after them, so it runs first and
        // joins the thread before they go; deleting a running QThread would abort the program.
        auto join = qScopeGuard([notifier]() {
            notifier->wait();
            delete notifier;
        });
        QByteArray data;
        bool error = false;
        QVERIFY(device->readNotificationData(0, data, -1, error));
        int last = 0;
        int reads = 1;
        for (;;) {
            QVERIFY2(data.size() == 14, data.constData());
            const int n = data.left(6).toInt();
            // Numbers may skip, because a newer value replaces an unread one, but they must rise
            // strictly: an equal number would mean that a value was read twice.
            QVERIFY2(n > last, qPrintable(QString("%1 after %2").arg(n).arg(last)));
            QCOMPARE(data.mid(6), QByteArray(8, char(n & 0xff)));
            last = n;
            if (last == count)
                break;
            // The wait is limited here, so a lost final value fails the test with the last number
            // seen instead of hanging it.
            QVERIFY2(device->readNotificationData(0, data, 2000, error), qPrintable(QString::number(last)));
            ++reads;
        }
        // The last value can be read before the thread has ended, so the flag is checked only
        // after this wait. The guard's second wait then returns at once.
        QVERIFY(notifier->wait(5000));
        QVERIFY(reachedAll);
        QVERIFY(!error);
        QVERIFY(!device->readNotificationData(0, data, 0, error));
        qDebug() << reads << "reads for" << count << "values";
    }

    void disconnectKeepsTableAndUnreadValue()
    {
        KyReference<KyBluetoothGattDevice> device = listedDevice();
        QVERIFY(device);
        QVERIFY(device->enableNotification(Measurement));
        QCOMPARE(peripheral->notify(Measurement, bytes("0050")), 1);
        device->disconnect();
        QCOMPARE(peripheral->registrationCount(), 0);
        QCOMPARE(peripheral->connectionCount(), 0);
        // The value reaches nobody after the disconnect, so it cannot replace the unread 0050 that
        // the read below expects.
        QCOMPARE(peripheral->notify(Measurement, bytes("0051")), 0);
        // A second disconnect must be harmless and must not discard the unread value either.
        device->disconnect();

        QByteArray data;
        bool error = false;
        QVERIFY(device->readNotificationData(0, data, 0, error));
        QCOMPARE(data, bytes("0050"));

        // Connecting again needs no new listing: the table was kept.
        QVERIFY(device->connect());
        QVERIFY(device->enableNotification(Measurement));
        // No warning about an earlier handler may appear, which shows that disconnect() had
        // already removed the first registration.
        QCOMPARE(takeMessages(), QStringList());
        QCOMPARE(peripheral->notify(Measurement, bytes("0052")), 1);
        QVERIFY(device->readNotificationData(0, data, 0, error));
        QCOMPARE(data, bytes("0052"));
    }

    void destructionUnregistersAndCloses()
    {
        KyReference<KyBluetoothGattDevice> device = listedDevice();
        QVERIFY(device);
        QVERIFY(device->enableNotification(Measurement));
        // The device is released while connected and registered, so its destruction alone has to
        // undo both.
        device.reset();
        QCOMPARE(peripheral->registrationCount(), 0);
        QCOMPARE(peripheral->connectionCount(), 0);
        QCOMPARE(peripheral->notify(Measurement, bytes("0050")), 0);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestKyBluetoothGattDevice)
#include "tst_kybluetoothgattdevice.moc"
