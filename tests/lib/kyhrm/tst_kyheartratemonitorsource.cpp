// KyHeartRateMonitorSource: texts and the sensor signal; measurement values
// through a loopback GATT peripheral into samples (both formats, RR
// intervals, short and empty values, bursts); set-up refusals; a capture
// recorded into an "hrm" log that Python's struct reads and that replays;
// script triggers naming the values; the project element. Main thread,
// except the project's packet worker and the threads that notify.
#include <QtTest/QtTest>

#include "kybluetoothgattdevice.h"
#include "kydatasourceiterator.h"
#include "kybluetoothloopbackgattperipheral.h"
#include "kyheartratemonitorsource.h"
#include "kyheartratemonitorsourceprivate.h"
#include "kyhrmdata.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kysensorsignalsource.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// The loopback peripheral and the default device of makeSource() share this address, which is how
// the source under test finds the simulated sensor.
const QString Address = QStringLiteral("C0:FF:EE:00:12:34");
const QString Name = QStringLiteral("Chest strap 1234");
// The full form of the 16-bit Bluetooth UUID 0x2a37, Heart Rate Measurement. The tests pass it to
// notify() to name the characteristic whose value is sent.
const QString Measurement = QStringLiteral("00002a37-0000-1000-8000-00805f9b34fb");

// Opens the protected capture steps, so a test can run set-up, one capture step and the finish by
// itself on the main thread without a recording project. The destructor is protected, so instances
// are created with new and held through a KyReference.
class HookSource : public KyHeartRateMonitorSource
{
public:
    using KyHeartRateMonitorSource::KyHeartRateMonitorSource;
    using KyHeartRateMonitorSource::captureFrame;
    using KyHeartRateMonitorSource::finishCapture;
    using KyHeartRateMonitorSource::setupSourceForCapture;
    KyHeartRateMonitorSourcePrivate* priv() const { return d; }
    // Hands a sample to the listeners as the worker does.
    bool put(KyHRMData* sample) { return dispatchIncomingData(KyReference<KyData>(sample)); }

protected:
    ~HookSource() override = default;
};

// The messages a component sends to the log, without the "(<object>) " prefix.
class LogCatcher : public QObject
{
public:
    // The catcher is the context object of the connection. A message from another thread is
    // therefore queued and arrives only when the main thread runs its event loop, while one logged
    // on the main thread is in lines at once.
    explicit LogCatcher(KyComponent* component)
    {
        connect(component, &KyComponent::newLogMessage, this, [this](const QString& m) {
            // Cuts after the first ") ": in "(HRM) ERROR: x" that is at index 4, so the text from
            // index 6 is kept. A name that ends in a bracket, as in "(Strap (1)) x", works too,
            // since its own bracket is not followed by a space. The cut relies on the prefix being
            // there.
            lines << m.mid(m.indexOf(QLatin1String(") ")) + 2);
        });
    }
    QStringList lines;
};

// Waits up to the timeout for the next sample. The cast is unchecked, so the queue must be one
// that a heart rate source feeds, and callers test the reference before they use it.
KyReference<KyHRMData> takeSample(KyQueue* queue, int timeoutInMs)
{
    return KyReference<KyHRMData>::adopt(static_cast<KyHRMData*>(queue->get(timeoutInMs)));
}

} // namespace

// Each test row gets its own directory, project and installed loopback sensor from init(), so
// nothing carries over between rows. Some tests call the capture steps directly through
// HookSource; others let the project run them and then wait with the QTRY macros, because the
// outcome comes from another thread.
class TestKyHeartRateMonitorSource : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyBluetoothLoopbackGattPeripheral> m_sensor;

    // The source belongs to the project and has an ID from it but is not yet among its data
    // sources. Tests that need the project to prepare, record or list it call addDataSource()
    // themselves.
    KyReference<HookSource> makeSource(const KyBluetoothDeviceInfo& info = KyBluetoothDeviceInfo(Name, Address, 0x240704))
    {
        KyReference<HookSource> source(new HookSource(m_project.data(), info));
        source->setObjectID(m_project->nextObjectID());
        return source;
    }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        // The project works inside the temporary directory, so the directory has to exist first.
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_sensor.reset(new KyBluetoothLoopbackGattPeripheral(Address));
        m_sensor->addService(KyBluetoothLoopbackGattPeripheral::heartRateService());
        m_sensor->install();
    }
    void cleanup()
    {
        // Reverse order of use: the project goes first, while the sensor its sources may be
        // connected to and the directory it writes to still exist.
        m_project.reset();
        m_sensor.reset();
        m_dir.reset();
    }

    void objectText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("name and address") << Name << Address << "Chest strap 1234 (C0:FF:EE:00:12:34)";
        // Name and address are both required. If either is empty, the device counts as unknown and
        // the part that is present is not shown.
        QTest::newRow("no address") << Name << "" << "Unknown HRM";
        QTest::newRow("no name") << "" << Address << "Unknown HRM";
        QTest::newRow("empty device") << "" << "" << "Unknown HRM";
    }
    void objectText()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, text);
        QCOMPARE(makeSource(KyBluetoothDeviceInfo(name, address, 0))->getObjectText(), text);
    }

    // The one sensor signal "R" and the two context actions after the
    // data source's own.
    void sensorSignalAndActions()
    {
        KyReference<HookSource> source = makeSource();
        QCOMPARE(source->getType(), QStringLiteral("heart-rate-monitor"));
        QCOMPARE(source->getDisplayText(), QStringLiteral("HRM"));
        // Replaces the ID from makeSource() with a fixed one, because the signal key contains it:
        // value index 0 of source 23 gives "HRM_0#23".
        source->setObjectID(23);
        m_project->addDataSource(source.data());
        const KyReference<KySensorSignalSource> r = source->priv()->getSensorSignal(0, -1);
        QVERIFY(r);
        QCOMPARE(r->getSignalKey(), QStringLiteral("HRM_0#23"));
        QCOMPARE(r->getValueIndex(), 0);
        QCOMPARE(r->property("unit").toString(), QStringLiteral("BPM"));
        // A second request returns the same signal object instead of creating another. Index 1
        // gives a null reference, as the source has a single value.
        QCOMPARE(source->priv()->getSensorSignal(0, -1).data(), r.data());
        QVERIFY(!source->priv()->getSensorSignal(1, -1));
        // value(0) yields a default entry if the list is empty, so the test then fails at the name
        // comparison rather than on an invalid index.
        const ParameterInfo entry = KyHeartRateMonitorSourcePrivate::parameterInfoList().value(0);
        QCOMPARE(entry.name, QStringLiteral("R"));
        QCOMPARE(entry.minimum, 0.0);
        QCOMPARE(entry.maximum, 300.0);

        QWidget parent;
        const QList<QAction*> actions = source->actions(&parent);
        QVERIFY(actions.size() >= 2);
        // Counted from the end, because the data source's own actions come first and their number
        // is not fixed here.
        QCOMPARE(actions.at(actions.size() - 2)->text(), QStringLiteral("Create new graph"));
        QAction* add = actions.last();
        QCOMPARE(add->text(), QStringLiteral("Add to graph"));
        QVERIFY(!add->isEnabled()); // no graph in the project
    }

    // Values notified after a set-up, taken by one capture step: the rate
    // of either format whatever the other flags, the newest of a burst, no
    // sample for a value too short (an error step with a message) or empty
    // (never handed over: the step times out).
    void measurementValues_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");
        QTest::addColumn<int>("bpm"); // -1: no sample
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("message");
        using L = QList<QByteArray>;
        const QString invalid = QStringLiteral("ERROR: invalid HRM notification data");
        QTest::newRow("8-bit 72") << L{QByteArray::fromHex("0048")} << 72 << false << "";
        QTest::newRow("8-bit 255") << L{QByteArray::fromHex("00ff")} << 255 << false << "";
        // Bit 0 of the first byte selects the format. Here it is set, so the rate is the two
        // following bytes, low byte first: 2c 01 is 0x012c = 300.
        QTest::newRow("16-bit 300") << L{QByteArray::fromHex("012c01")} << 300 << false << "";
        QTest::newRow("16-bit high byte") << L{QByteArray::fromHex("01ff02")} << 767 << false << "";
        // Flags 0x16 have bit 0 clear, so the rate is the single byte 0x48 = 72, and the remaining
        // bytes are RR data that must not change it. The next row, with flags 0x19, has bit 0 set
        // and reads two bytes, 300, before the energy and RR fields.
        QTest::newRow("8-bit, contact and RR intervals")
            << L{QByteArray::fromHex("1648d20340")} << 72 << false << "";
        QTest::newRow("16-bit, energy and RR intervals")
            << L{QByteArray::fromHex("192c011000d203")} << 300 << false << "";
        // The 16-bit format needs three bytes and the 8-bit format two. The length is thus judged
        // after the flags: two bytes are enough for "0048" but not for "0148".
        QTest::newRow("16-bit too short") << L{QByteArray::fromHex("0148")} << -1 << true << invalid;
        QTest::newRow("flags only") << L{QByteArray::fromHex("00")} << -1 << true << invalid;
        QTest::newRow("empty") << L{QByteArray()} << -1 << false << "";
        // The short value in the middle is replaced before anyone reads it, so it causes neither
        // an error nor a message. The last value, 0x50 = 80, counts.
        QTest::newRow("burst: the newest wins")
            << L{QByteArray::fromHex("0048"), QByteArray::fromHex("0150"), QByteArray::fromHex("0050")} << 80
            << false << "";
        // The valid 72 does not step in for the short value after it; the step fails as if the
        // short one had come alone.
        QTest::newRow("burst ending short") << L{QByteArray::fromHex("0048"), QByteArray::fromHex("01")} << -1 << true
                                            << invalid;
    }
    void measurementValues()
    {
        QFETCH(QList<QByteArray>, values);
        QFETCH(int, bpm);
        QFETCH(bool, error);
        QFETCH(QString, message);
        KyReference<HookSource> source = makeSource();
        LogCatcher log(source.data());
        // Set-up has to come before the notifications, since it registers for them; a value sent
        // earlier would reach nobody.
        QVERIFY2(source->setupSourceForCapture(), qPrintable(log.lines.join('\n')));
        // Set-up has looked up the handle of the measurement value. It is the same handle that
        // setupRefusals() uses to leave out the configuration descriptor.
        QCOMPARE(source->priv()->measurementHandle, 0x000d);
        KyReference<KyTestClock> clock(new KyTestClock);
        // The samples take their time from the clock passed to captureFrame(), so a fixed time can
        // be compared exactly.
        clock->setNow(4567);
        // Notified from another thread, as the stack does.
        QThread* notifier = QThread::create([&] {
            for (const QByteArray& v : values)
                m_sensor->notify(Measurement, v);
        });
        notifier->start();
        // The thread must have finished before the capture step, so that a burst has arrived
        // completely. Otherwise the step could take one of its earlier values.
        QVERIFY(notifier->wait(5000));
        delete notifier;

        bool failed = false;
        // Three outcomes are told apart: a sample, an error step with failed set, and a timeout
        // with neither. The "empty" row waits out the full 200 ms.
        KyReference<KyData> sample = source->captureFrame(200, clock.data(), failed);
        QCOMPARE(bool(sample), bpm >= 0);
        QCOMPARE(failed, error);
        if (sample) {
            auto* s = static_cast<KyHRMData*>(sample.data());
            QCOMPARE(s->getBPM(), float(bpm));
            QCOMPARE(s->getTimeStampInUs(), qint64(4567));
            QVERIFY(!s->isOverflowFlagSet());
        }
        // Everything here ran on the main thread, so the messages are already collected and no
        // event loop is needed.
        QCOMPARE(log.lines, message.isEmpty() ? QStringList() : QStringList{message});
        // Nothing is left for the next step.
        failed = false;
        // A timeout of 0 does not wait. It shows that one step uses up the whole burst and that an
        // error is reported once.
        QVERIFY(!source->captureFrame(0, clock.data(), failed));
        QVERIFY(!failed);
        source->finishCapture();
        QCOMPARE(m_sensor->connectionCount(), 0);
    }

    // Each refusal in the component log; no connection is left open.
    void setupRefusals_data()
    {
        QTest::addColumn<bool>("knownDevice");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("withoutMeasurement");
        QTest::addColumn<bool>("withoutConfiguration");
        QTest::addColumn<QString>("message");
        using P = KyBluetoothLoopbackGattPeripheral;
        QTest::newRow("no device") << false << int(P::NoFailure) << false << false
                                   << "ERROR: Bluetooth device is unknown or not present";
        QTest::newRow("connect fails") << true << int(P::FailOpen) << false << false
                                       << "ERROR: failed to connect to Bluetooth device C0:FF:EE:00:12:34";
        QTest::newRow("services not listed") << true << int(P::FailServices) << false << false
                                             << "ERROR: Bluetooth device has not Heart Rate Measurement characteristic";
        QTest::newRow("no measurement characteristic")
            << true << int(P::NoFailure) << true << false
            << "ERROR: Bluetooth device has not Heart Rate Measurement characteristic";
        const QString notifications = QStringLiteral("ERROR: failed to enable notifications on the HRM device");
        // This row and the two after it fail at different points of enabling notifications, yet
        // the user gets the same message for all of them.
        QTest::newRow("configuration write fails")
            << true << int(P::FailEnableNotifications) << false << false << notifications;
        QTest::newRow("no configuration descriptor") << true << int(P::NoFailure) << false << true << notifications;
        QTest::newRow("registration fails") << true << int(P::FailRegistration) << false << false << notifications;
    }
    void setupRefusals()
    {
        QFETCH(bool, knownDevice);
        QFETCH(int, failures);
        QFETCH(bool, withoutMeasurement);
        QFETCH(bool, withoutConfiguration);
        QFETCH(QString, message);
        // Replaces the sensor from init(), whose complete service would let the set-up succeed.
        m_sensor.reset(new KyBluetoothLoopbackGattPeripheral(Address));
        KyBluetoothGattServiceInfo service = KyBluetoothLoopbackGattPeripheral::heartRateService();
        // The service and its handles stay, but the characteristic now carries another UUID, so
        // the search for the measurement finds nothing.
        if (withoutMeasurement)
            service.characteristics.first().uuid = KyBluetoothGattUuid::fromShort(0x2a38);
        // The second argument lists the value handles that get no configuration descriptor; 0x000d
        // is the measurement's.
        m_sensor->addService(service, withoutConfiguration ? QVector<int>{0x000d} : QVector<int>());
        m_sensor->setFailures(failures);
        m_sensor->install();
        KyReference<HookSource> source =
            makeSource(knownDevice ? KyBluetoothDeviceInfo(Name, Address, 0) : KyBluetoothDeviceInfo());
        LogCatcher log(source.data());
        QVERIFY(!source->setupSourceForCapture());
        QCOMPARE(log.lines, QStringList{message});
        // A refusal late in the set-up has to undo what was done before it: neither the connection
        // nor a registration may remain.
        QCOMPARE(m_sensor->connectionCount(), 0);
        QCOMPARE(m_sensor->registrationCount(), 0);
    }

    // A prepared project whose sensor cannot notify does not arm: the
    // source aborts with the message instead of recording nothing.
    void notificationsRefusedAbortThePreparation()
    {
        m_sensor->setFailures(KyBluetoothLoopbackGattPeripheral::FailEnableNotifications);
        KyReference<HookSource> source = makeSource();
        m_project->addDataSource(source.data());
        LogCatcher log(source.data());
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        m_project->prepareSession();
        // The preparation runs on a worker, so the abort, the message, the return to idle and the
        // disconnect are each waited for.
        QTRY_COMPARE(aborted.size(), 1);
        QTRY_COMPARE(log.lines, QStringList{"ERROR: failed to enable notifications on the HRM device"});
        QTRY_COMPARE(m_project->getCurrentState(), KyProject::Idle);
        QTRY_COMPARE(m_sensor->connectionCount(), 0);
    }

    // Armed and recording: notified rates reach a listener stamped in
    // order and go into the "hrm" log, which Python's struct reads (magic,
    // header text, 26-byte frames) and which replays the same rates. After
    // stop the sensor is disconnected.
    void recordedAndReplayed()
    {
        KyReference<HookSource> source = makeSource();
        m_project->addDataSource(source.data());
        LogCatcher log(source.data());
        // The queue is acquired before arming, so the first sample cannot slip past the listener.
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.data(), 10000), qPrintable(log.lines.join('\n')));
        // An armed project does not yet prove that the source listens. Without this wait the first
        // notification could be sent before the registration and be lost.
        QVERIFY(m_sensor->waitForRegistrations(1, 5000));
        // Recording starts before the first notification, because the log is expected to hold all
        // four rates.
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
        const QList<int> rates{61, 72, 300, 185};
        QList<KyReference<KyHRMData>> live;
        for (int rate : rates) {
            // 16-bit format above 255, else 8-bit with sensor contact.
            const QByteArray v = rate > 255 ? QByteArray::fromHex("01") + char(rate & 0xff) + char(rate >> 8)
                                            : QByteArray::fromHex("06") + char(rate);
            m_sensor->notify(Measurement, v);
            // Each sample is awaited before the next value is sent. The source keeps just the
            // newest of several waiting values, so sending all four at once could leave fewer
            // samples.
            KyReference<KyHRMData> s = takeSample(listener.data(), 5000);
            QVERIFY2(s, qPrintable(log.lines.join('\n')));
            live << s;
        }
        source->releaseDataQueue(listener);
        for (int i = 0; i < rates.size(); ++i) {
            QCOMPARE(live[i]->getBPM(), float(rates[i]));
            if (i)
                QVERIFY(live[i]->getTimeStampInUs() >= live[i - 1]->getTimeStampInUs());
        }
        const QString path = kyTestStopAndGetLogPath(m_project.data(), source.data());
        QVERIFY(path.endsWith(QStringLiteral(".hrm")));
        // The worker disconnects on its own after the stop, so this has to wait for it.
        QTRY_COMPARE(m_sensor->connectionCount(), 0);
        QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));

        // The file starts with an 8-byte magic number and a 4-byte length, both big-endian. The
        // length counts bytes: 35 characters in UTF-16 are 70, so the frames begin at 82. A
        // '>qqhd' frame has 8 + 8 + 2 + 8 = 26 bytes, since '>' also turns off padding. Samples
        // are thus stored without separators.
        const QString script = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, = struct.unpack_from('>Q', data, 0)
assert magic == 0xDBFACBDE1A4CA4C9, hex(magic)
n, = struct.unpack_from('>I', data, 8)
text = data[12:12 + n].decode('utf-16-be')
assert text == 'Pelkora Heart Rate Monitor data log', text
body = data[12 + n:]
assert len(body) == 4 * 26, len(body)
frames = [struct.unpack('>qqhd', body[k * 26:(k + 1) * 26]) for k in range(4)]
assert [f[3] for f in frames] == [61.0, 72.0, 300.0, 185.0], frames
assert all(f[1] == 0 and f[2] == 0 for f in frames), frames
assert all(frames[k][0] <= frames[k + 1][0] for k in range(3)), frames
print('ok')
)");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
        QVERIFY(python.waitForFinished(30000));
        // A failed assert makes Python exit with a nonzero code, and its traceback becomes the
        // test's failure message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), source.data());
        KyReference<KyDataSourceIterator> it = source->startIterate(file.data());
        QVERIFY(it);
        QList<float> replayed;
        while (KyReference<KyData> data = it->nextData()) {
            // The type ID is checked before the unchecked cast below, so another kind of record in
            // the log fails the test instead of being misread.
            QCOMPARE(data->getTypeID(), quint64(0x842e977eb4a5f289ULL));
            replayed << static_cast<KyHRMData*>(data.data())->getBPM();
        }
        // The extra parentheses keep the preprocessor from taking the commas in the braces for
        // macro argument separators.
        QCOMPARE(replayed, (QList<float>{61, 72, 300, 185}));
    }

    // A script trigger names a sample's values by position: the rate is
    // the third, after the time and the accuracy.
    void scriptTriggerNamesTheRate_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("fires");
        QTest::newRow("rate above the limit") << "return hz > 100;" << 150.0 << true;
        QTest::newRow("rate below the limit") << "return hz > 100;" << 72.0 << false;
        // The test builds its samples from a time and a rate alone; such a sample reports accuracy
        // 3. The time reaches the script as the same number, 2500.
        QTest::newRow("accuracy") << "return accuracy == 3 && time == 2500;" << 72.0 << true;
    }
    void scriptTriggerNamesTheRate()
    {
        QFETCH(QString, body);
        QFETCH(double, rate);
        QFETCH(bool, fires);
        KyReference<HookSource> source = makeSource();
        m_project->addDataSource(source.data());
        KyScriptTrigger* t = kyTestAddScriptTrigger(m_project.data(), source.data(), KyProject::LogEvent, body);
        QSignalSpy fired(t, &KyTrigger::triggered);
        // The trigger is started before the sample is handed over, because it is the listener that
        // put() is meant to reach.
        t->start();
        QVERIFY(source->put(new KyHRMData(2500, float(rate))));
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), fires ? 1 : 0, fires ? 5000 : 200);
        // The names bind by position, so changing the order of a sample's values would silently
        // give existing scripts other values.
        QCOMPARE(t->getParameters(), QStringLiteral("(time,accuracy,hz)"));
        t->stop();
    }

    // The project element: the device's attributes only for a usable
    // device, at most one "Slave"; read back through load, also from
    // elements without a device, which leave the source unknown and make
    // the preparation fail with the message.
    void projectElement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("classText"); // as stored
        QTest::addColumn<bool>("withSignal");
        QTest::addColumn<QString>("objectText");
        QTest::addColumn<uint>("classOfDevice");
        // 2361092 is the decimal form of 0x240704. The element stores the class as decimal text.
        QTest::newRow("device and signal")
            << Name << Address << "2361092" << true << "Chest strap 1234 (C0:FF:EE:00:12:34)" << 2361092u;
        QTest::newRow("unreadable class") << Name << Address << "x1" << false
                                          << "Chest strap 1234 (C0:FF:EE:00:12:34)" << 0u;
        QTest::newRow("no name") << "" << Address << "5" << true << "Unknown HRM" << 0u;
        QTest::newRow("no address") << Name << "" << "5" << false << "Unknown HRM" << 0u;
    }
    void projectElement()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, classText);
        QFETCH(bool, withSignal);
        QFETCH(QString, objectText);
        QFETCH(uint, classOfDevice);
        // toUInt() returns 0 for text that is not a number, so the "x1" row starts with class 0.
        KyReference<HookSource> source = makeSource(KyBluetoothDeviceInfo(name, address, classText.toUInt()));
        m_project->addDataSource(source.data());
        KyReference<KySensorSignalSource> signal;
        // Asking for the signal creates it in the project, and this alone decides whether save()
        // writes a "Slave" element.
        if (withSignal)
            signal = source->priv()->getSensorSignal(0, -1);
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        source->save(doc, element);
        QCOMPARE(element.attribute(QStringLiteral("type")), QStringLiteral("heart-rate-monitor"));
        const bool usable = !name.isEmpty() && !address.isEmpty();
        QCOMPARE(element.hasAttribute(QStringLiteral("name")), usable);
        QCOMPARE(element.hasAttribute(QStringLiteral("address")), usable);
        QCOMPARE(element.hasAttribute(QStringLiteral("class_of_device")), usable);
        const QDomNodeList slaves = element.elementsByTagName(QStringLiteral("Slave"));
        QCOMPARE(slaves.size(), withSignal ? 1 : 0);
        // save() has written the class as a number. Putting the raw text back lets load() meet
        // "x1" itself; it must then keep name and address and use 0 as the class.
        if (usable) // what another writer may have stored
            element.setAttribute(QStringLiteral("class_of_device"), classText);
        else {      // attributes of a device that is not usable are not taken
            element.setAttribute(QStringLiteral("name"), name);
            element.setAttribute(QStringLiteral("address"), address);
        }
        // A second "Slave" is not read.
        QDomElement extra = doc.createElement(QStringLiteral("Slave"));
        // The first "Slave" counts. With a saved signal, 999 comes second and is ignored; without
        // one it is the only entry and becomes the signal's ID, as the comparison below expects.
        extra.setAttribute(QStringLiteral("source_id"), QStringLiteral("999"));
        element.appendChild(extra);

        // Declared before the project that uses it, so the directory is removed after the project
        // is gone.
        QTemporaryDir otherDir;
        KyReference<KyTestProject> other(new KyTestProject(QStringLiteral("Q"), otherDir.path()));
        // Created without a device, so whatever name, address or class it has after load() comes
        // from the element.
        KyReference<HookSource> loaded(new HookSource(other.data(), KyBluetoothDeviceInfo()));
        loaded->setObjectID(other->nextObjectID());
        loaded->load(other.data(), element);
        QCOMPARE(loaded->getObjectText(), objectText);
        QCOMPARE(loaded->getDeviceInfo().getClassOfDevice(), classOfDevice);
        QList<quint64> signalIds;
        // The project lists the slave sources of all its data sources, so the loaded one's are
        // picked by parent.
        for (const KyReference<KySlaveSource>& slave : other->getSlaveSourceList()) {
            if (slave->getParentSource().data() == loaded.data())
                signalIds << slave->getObjectID();
        }
        QCOMPARE(signalIds, withSignal ? QList<quint64>{signal->getObjectID()} : QList<quint64>{999});

        // An element without a usable device loads without complaint. The problem shows up when
        // the project prepares, with the same message that set-up gives for an unknown device.
        if (!usable) {
            other->addDataSource(loaded.data());
            LogCatcher log(loaded.data());
            QSignalSpy aborted(loaded.data(), &KyDataSource::abort);
            other->prepareSession();
            QTRY_COMPARE(aborted.size(), 1);
            QTRY_COMPARE(log.lines, QStringList{"ERROR: Bluetooth device is unknown or not present"});
            other->stop();
        }
    }
};

QTEST_MAIN(TestKyHeartRateMonitorSource)
#include "tst_kyheartratemonitorsource.moc"
