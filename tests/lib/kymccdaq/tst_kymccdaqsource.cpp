// KyMccdaqSource against the fake vendor library: setters and their limits,
// the start refusals per board and range, the capture's copy of the settings,
// the pacing at the sampling frequency with its overruns, a recorded log
// checked by Python's struct and json, an unplugged board stopping the
// capture, the project element with its sensor signals, and the renaming on
// hot-plug events. Main thread, except the project's packet worker.
#include <QtTest/QtTest>

#include "kydeviceeventsource.h"
#include "kyfakemccdaq.h"
#include "kyhalmanager.h"
#include "kymccdaqdata.h"
#include "kymccdaqhal.h"
#include "kymccdaqsource.h"
#include "kymccdaqsourceprivate.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysensorsignalsource.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimer.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <atomic>
#include <memory>

namespace {

// The capture hooks, called on the test thread (or by the project's worker).
class HookSource : public KyMccdaqSource
{
public:
    using KyMccdaqSource::KyMccdaqSource;
    using KyMccdaqSource::finishCapture;
    using KyMccdaqSource::readFrame;
    using KyMccdaqSource::setDataFileParameters;
    KyMccdaqSourcePrivate* priv() const { return d; }

    bool setupSourceForCapture() override
    {
        gridOrigin.store(-1);
        return KyMccdaqSource::setupSourceForCapture();
    }
    // Notes the stamp of the capture's first step: the origin of its grid.
    KyReference<KyData> captureFrame(int timeoutMs, KyTimerBase* clock, bool& error) override
    {
        KyReference<KyData> data = KyMccdaqSource::captureFrame(timeoutMs, clock, error);
        qint64 none = -1;
        if (data)
            gridOrigin.compare_exchange_strong(none, data->getTimeStampInUs());
        return data;
    }
    // Capture-clock time of the capture's first step; -1 before it.
    std::atomic<qint64> gridOrigin{-1};

protected:
    ~HookSource() override = default;
};

// The messages a component sends to the log, without the "(<object>) " prefix.
class LogCatcher : public QObject
{
public:
    explicit LogCatcher(KyComponent* component)
    {
        connect(component, &KyComponent::newLogMessage, this, [this](const QString& m) {
            lines << m.mid(m.indexOf(QLatin1String(") ")) + 2);
        });
    }
    QStringList lines;
};

KyMccdaqData* asDaq(const KyReference<KyData>& data)
{
    return static_cast<KyMccdaqData*>(data.data());
}

// The attributes of a saved source element, by name.
QMap<QString, QString> attributes(const QDomElement& element)
{
    QMap<QString, QString> out;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        out.insert(map.item(i).nodeName(), map.item(i).nodeValue());
    return out;
}

} // namespace

class TestKyMccdaqSource : public QObject
{
    Q_OBJECT

    const KyFakeMccdaqControl* m_fake = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;

    KyReference<HookSource> makeSource(int device = 0)
    {
        KyReference<HookSource> source(new HookSource(m_project.data()));
        source->setDeviceIndex(device);
        return source;
    }

    // Generous: the machine may be loaded.
    bool armAndRecord() { return kyTestArm(m_project.data(), 20000) && m_project->startRecord(QStringLiteral("Run"), QString()); }

private slots:
    void initTestCase()
    {
        m_fake = kyFakeMccdaqLoad();
        QVERIFY(m_fake);
        KyMccDAQHAL::globalInit();
        KyMccdaqSource::initParameterInfoList();
    }
    void init()
    {
        m_fake->reset();
        m_fake->setBoards(1, KyFakeMccdaqTwo8BitPorts);
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    // The setters keep what the source can sample and refuse the rest,
    // counts with a message in the component log.
    void setterLimits_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("8 analogue") << "adcChannelCount" << QVariant(8u) << QVariant(8u) << "";
        QTest::newRow("9 analogue") << "adcChannelCount" << QVariant(9u) << QVariant(0u)
                                    << "ERROR: Too many analog input channels!";
        QTest::newRow("32 digital") << "digChannelCount" << QVariant(32u) << QVariant(32u) << "";
        QTest::newRow("33 digital") << "digChannelCount" << QVariant(33u) << QVariant(0u)
                                    << "ERROR: Too many digital input channels!";
        QTest::newRow("gain 8 single-ended") << "gain" << QVariant(8) << QVariant(8) << "";
        QTest::newRow("gain 9") << "gain" << QVariant(9) << QVariant(0) << "";
        QTest::newRow("gain -1") << "gain" << QVariant(-1) << QVariant(0) << "";
        QTest::newRow("device 1 of 1") << "device" << QVariant(1) << QVariant(0) << "";
    }
    void setterLimits()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        QFETCH(QString, message);
        KyReference<HookSource> source = makeSource();
        LogCatcher log(source.data());
        QVERIFY(source->setProperty(property.toLatin1().constData(), value));
        QCOMPARE(source->property(property.toLatin1().constData()), expected);
        QCOMPARE(log.lines, message.isEmpty() ? QStringList() : QStringList{message});
    }

    // What a start refuses, per board and range; the messages go to the
    // component log. A start that succeeds leaves the board open until
    // finishCapture.
    void startRefusals_data()
    {
        QTest::addColumn<int>("model"); // -1: no board attached
        QTest::addColumn<uint>("adc");
        QTest::addColumn<uint>("dig");
        QTest::addColumn<int>("gain");
        QTest::addColumn<double>("hz");
        QTest::addColumn<QString>("message"); // empty: the start succeeds
        const int Two8 = KyFakeMccdaqTwo8BitPorts;
        QTest::newRow("new source") << Two8 << 0u << 0u << 0 << 50.0
                                    << "ERROR: No analog input or digital input configured.";
        QTest::newRow("0 Hz") << Two8 << 1u << 0u << 0 << 0.0 << "MccDAQ device sampling frequency is set to 0 Hz!";
        QTest::newRow("negative Hz") << Two8 << 1u << 0u << 0 << -50.0
                                     << "MccDAQ device sampling frequency is set to 0 Hz!";
        QTest::newRow("no board") << -1 << 1u << 0u << 0 << 50.0 << "ERROR: Failed to get device information!";
        QTest::newRow("8 differential of 8 single-ended")
            << Two8 << 8u << 0u << 0 << 50.0
            << "ERROR: Too many differencial analog input channels! Maximum supported differencial count is: 4";
        QTest::newRow("4 differential of 8 single-ended") << Two8 << 4u << 0u << 7 << 50.0 << "";
        QTest::newRow("8 single-ended of 8") << Two8 << 8u << 0u << 8 << 50.0 << "";
        QTest::newRow("5 single-ended of 4")
            << int(KyFakeMccdaqAuxPorts) << 5u << 0u << 8 << 50.0
            << "ERROR: Too many single-ended analog input channels! Maximum supported single-ended count is: 4";
        QTest::newRow("8 single-ended of 16") << int(KyFakeMccdaqTwo16BitPorts) << 8u << 0u << 8 << 50.0 << "";
        QTest::newRow("17 lines of 16")
            << Two8 << 0u << 17u << 0 << 50.0
            << "ERROR: Too many digital input channels! Maximum supported count is: 16";
        QTest::newRow("32 lines of 32") << int(KyFakeMccdaqTwo16BitPorts) << 0u << 32u << 0 << 50.0 << "";
        QTest::newRow("1 line, no ports")
            << int(KyFakeMccdaqNoDigital) << 1u << 1u << 0 << 50.0
            << "ERROR: Too many digital input channels! Maximum supported count is: 0";
    }
    void startRefusals()
    {
        QFETCH(int, model);
        QFETCH(uint, adc);
        QFETCH(uint, dig);
        QFETCH(int, gain);
        QFETCH(double, hz);
        QFETCH(QString, message);
        m_fake->setBoards(model < 0 ? 0 : 1, qMax(model, 0));
        KyReference<HookSource> source = makeSource();
        QCOMPARE(source->getDeviceIndex(), 0);
        source->setAdcChannelCount(adc);
        source->setDigChannelCount(dig);
        source->setGainIndex(gain);
        source->setSamplFreq(hz);
        LogCatcher log(source.data());
        const bool started = source->setupSourceForCapture();
        QCOMPARE(started, message.isEmpty());
        QCOMPARE(log.lines, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(m_fake->isCreated(0) != 0, started);
        if (started) {
            source->finishCapture();
            QCOMPARE(m_fake->isCreated(0), 0);
        }
    }

    // The capture samples with the settings it started with; changes made
    // meanwhile wait for the next start.
    void captureKeepsItsSettings()
    {
        KyReference<HookSource> source = makeSource();
        source->setAdcChannelCount(2);
        source->setDigChannelCount(16);
        source->setSamplFreq(1e6);
        QVERIFY(source->setupSourceForCapture());
        KyReference<KyTimer> clock(new KyTimer);
        bool error = false;
        const KyReference<KyData> first = source->captureFrame(100, clock.data(), error);
        QVERIFY(first && !error);

        source->setAdcChannelCount(1);
        source->setDigChannelCount(0);
        source->setGainIndex(8);
        const KyReference<KyData> second = source->captureFrame(100, clock.data(), error);
        QVERIFY(second && !error);
        source->finishCapture();

        QCOMPARE(asDaq(second)->getAdcChannelCount(), 2);
        QCOMPARE(asDaq(second)->getDigChannelCount(), 16);
        // Sample 1 of the board: both channels read, the lines give n.
        QCOMPARE(asDaq(second)->getDigitalValue(), 1u);
        QCOMPARE(float(asDaq(second)->getAnalogValue(1)), m_fake->volts(0, 1, 1));
        QVERIFY(asDaq(second)->getAnalogValue(1) != 0);
    }

    // Step k is due at t0 + k / f on the capture clock: an early call waits
    // (at most its time-out, then returns nothing without an error); a step
    // more than one period late runs at once and the periods passed over
    // count as overruns, the schedule staying on its grid.
    void pacedOnTheCaptureClock()
    {
        KyReference<HookSource> source = makeSource();
        source->setAdcChannelCount(1);
        source->setSamplFreq(1000); // 1 ms
        QVERIFY(source->setupSourceForCapture());
        KyReference<KyTestClock> clock(new KyTestClock);
        bool error = false;
        // Runs, or stands still (clock not moved) until the 5 ms time-out.
        const auto step = [&](qint64 now) -> qint64 {
            clock->setNow(now);
            const KyReference<KyData> d = source->captureFrame(5, clock.data(), error);
            return d ? d->getTimeStampInUs() : -1;
        };
        QCOMPARE(step(10000), qint64(10000)); // t0
        QCOMPARE(step(10400), qint64(-1));    // step 1 due at 11000
        QVERIFY(!error);
        QCOMPARE(step(11000), qint64(11000));
        QCOMPARE(step(12900), qint64(12900)); // 0.9 periods late: no overrun
        QCOMPARE(source->getXRunCount(), 0);
        QCOMPARE(step(17500), qint64(17500)); // step 3 due at 13000: 4 periods passed over
        QCOMPARE(source->getXRunCount(), 4);
        QCOMPARE(step(17900), qint64(-1)); // on the grid again: step 8 at 18000
        QCOMPARE(step(18000), qint64(18000));
        QCOMPARE(source->getXRunCount(), 4);
        QVERIFY(!error);
        source->finishCapture();
        QCOMPARE(m_fake->sampleCount(0), qint64(5));
    }

    // On a real clock the records follow the frequency, neither faster nor
    // drifting; a step due after the worker's time-out is not waited for.
    void pacedInRealTime()
    {
        KyReference<HookSource> source = makeSource();
        source->setDigChannelCount(8);
        source->setSamplFreq(500); // 2 ms
        QVERIFY(source->setupSourceForCapture());
        KyReference<KyTimer> clock(new KyTimer);
        bool error = false;
        QVector<qint64> stamps;
        while (stamps.size() < 30) {
            const KyReference<KyData> d = source->captureFrame(100, clock.data(), error);
            QVERIFY(d && !error);
            stamps << d->getTimeStampInUs();
        }
        for (int k = 1; k < stamps.size(); ++k)
            QVERIFY2(stamps[k] - stamps[0] >= k * 2000, qPrintable(QString::number(stamps[k] - stamps[0])));
        // No drift: the steps stay on the grid of the first, each within a
        // period of its due time; the periods a late step (a loaded machine)
        // passed over are overruns, not made up for by running faster.
        const qint64 periods = stamps.size() + source->getXRunCount();
        QVERIFY2(stamps.last() - stamps.first() <= periods * 2000,
                 qPrintable(QStringLiteral("%1 us, %2 periods").arg(stamps.last() - stamps.first()).arg(periods)));

        source->finishCapture();
        source->setSamplFreq(0.1); // 10 s
        QVERIFY(source->setupSourceForCapture());
        QVERIFY(source->captureFrame(100, clock.data(), error));
        QElapsedTimer t;
        t.start();
        QVERIFY(!source->captureFrame(100, clock.data(), error));
        QVERIFY(!error);
        // The time-out (100 ms), not the step 10 s away; the upper bound is
        // generous for a loaded machine.
        QVERIFY2(t.elapsed() >= 90 && t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        source->finishCapture();
    }

    // A recorded log read by Python: the header's JSON, one 244-byte record
    // per step whose values are the board's sample n (the digital lines)
    // and a_c * sin(2 pi n / 100), n never skipping (the log starts with
    // the sample the record began at). Sample n is step n or later of the
    // capture's grid (a late step counts the periods passed over as
    // overruns): its stamp is never ahead of step n's due time, and every
    // period up to the last record is a record or a counted overrun.
    void recordedLogReadByPython()
    {
        KyReference<HookSource> source = makeSource();
        source->setAdcChannelCount(2);
        source->setDigChannelCount(16);
        source->setSamplFreq(200); // 5 ms
        source->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(source.data());
        QVERIFY(armAndRecord());
        // Time zero of the log on the capture clock.
        const qint64 logZero = source->getPresentationTimeOffsetInUs();
        QTest::qWait(600);
        const QString path = kyTestStopAndGetLogPath(m_project.data(), source.data());
        QVERIFY(!path.isEmpty());
        QVERIFY(source->gridOrigin.load() >= 0);
        const QStringList grid{QString::number(source->gridOrigin.load() - logZero),
                               QString::number(source->getXRunCount())};

        const QString script = QStringLiteral(R"(
import json, math, struct, sys
data = open(sys.argv[1], 'rb').read()
magic, = struct.unpack_from('>Q', data, 0)
assert magic == 0xEBBBAAE45536141A, hex(magic)
n, = struct.unpack_from('>I', data, 8)
text = data[12:12 + n].decode('utf-16-be')
title = 'MccDAQ Device Log Data File | '
assert text.startswith(title), text
head = json.loads(text[len(title):])
assert head == {'adcChannelCount': 2, 'deviceName': sys.argv[2], 'digChannelCount': 16,
                'gainIndex': 0, 'samplFreq': 200, 'version': 1}, head
body = data[12 + n:]
assert len(body) % 244 == 0, len(body)
origin, overruns = int(sys.argv[3]), int(sys.argv[4])
stamps, words = [], []
first = None
for i in range(len(body) // 244):
    r = body[i * 244:(i + 1) * 244]
    t, adc = struct.unpack_from('>qi', r, 0)
    values = struct.unpack_from('>8d', r, 12)
    dig, word = struct.unpack_from('>iI', r, 204)
    assert (adc, dig) == (2, 16), (adc, dig)
    if first is None:
        first = word
    assert word == first + i, ('sample', i, first, word)
    for c in range(2):
        want = struct.unpack('f', struct.pack('f', (c + 1) * math.sin(2 * math.pi * word / 100)))[0]
        assert abs(values[c] - want) < 1e-6, (i, c, values[c], want)
    assert values[2:] == (0.0,) * 6
    assert r[76:204] == bytes(128) and r[212:] == bytes(32)
    # Sample n is step n of the grid at the earliest.
    assert t >= origin + word * 5000, ('early', word, t - origin)
    stamps.append(t)
    words.append(word)
assert stamps == sorted(stamps), stamps
# Steps 0 .. words[-1] + overruns cover the time up to the last record, each
# stamped within a period of its due time.
assert (words[-1] + overruns + 1) * 5000 >= stamps[-1] - origin, ('lost', words[-1], overruns, stamps[-1] - origin)
print(len(stamps), stamps[-1])
)");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral("-c"), script, path, source->getDeviceName()} + grid);
        QVERIFY(python.waitForFinished(30000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(out.size(), 2);
        // The record ran until the stop, 0.6 s after it began (120 periods):
        // the worker takes records until it sees the stop. The margin is for
        // a loaded machine only, where the worker may wait for a core.
        QVERIFY2(out.at(0).toInt() >= 2 && out.at(1).toLongLong() >= 400000, out.join(' ').constData());
    }

    // Unplugged during a capture: every step fails; after 100 failed steps
    // in a row the worker stops the source and the board is released.
    void unplugStopsTheCapture()
    {
        KyReference<HookSource> source = makeSource();
        source->setAdcChannelCount(2);
        source->setDigChannelCount(8);
        source->setSamplFreq(1000);
        source->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(source.data());
        LogCatcher log(source.data());
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        m_fake->failReadsFrom(0, 1500, 1); // 3 reads a step: 500 steps, then the board is gone
        QVERIFY(armAndRecord());
        QTRY_COMPARE_WITH_TIMEOUT(aborted.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_fake->isCreated(0), 0, 3000);
        QTRY_VERIFY2(log.lines.contains(QStringLiteral("ERROR: too many consecutive errors")),
                     qPrintable(log.lines.mid(0, 3).join(QLatin1Char('\n'))));
        // The failing steps were retried, not paced: 101 failed steps read
        // channel 0 once each.
        const long long reads = m_fake->readCount(0);
        QVERIFY2(reads == 1500 + 101, qPrintable(QString::number(reads)));
        QTest::qWait(100);
        QCOMPARE(m_fake->readCount(0), reads);
        m_project->stop();
    }

    // The project element: settings and sensor signals come back, the
    // signals under their object ids; a bad value index is reported and
    // skipped.
    void saveAndReload()
    {
        KyReference<HookSource> source = makeSource();
        source->setObjectID(m_project->nextObjectID());
        source->setAdcChannelCount(3);
        source->setDigChannelCount(5);
        source->setGainIndex(8);
        source->setSamplFreq(123.5);
        source->setUserDisplayText(QStringLiteral("Bench"));
        source->setCommentText(QStringLiteral("rig 2"));
        m_project->addDataSource(source.data());
        const KyReference<KySensorSignalSource> adc2 = source->priv()->getSensorSignal(2, -1);
        const KyReference<KySensorSignalSource> dig15 = source->priv()->getSensorSignal(23, -1);
        QVERIFY(adc2 && dig15);

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        source->save(doc, element);
        const QMap<QString, QString> saved = attributes(element);
        QCOMPARE(saved.value("type"), QStringLiteral("mccdaq-device"));
        QCOMPARE(saved.value("device"), QStringLiteral("0"));
        QCOMPARE(saved.value("deviceName"), source->getDeviceList().value(0));
        QCOMPARE(saved.value("gain"), QStringLiteral("8"));
        QCOMPARE(saved.value("samplFreq"), QStringLiteral("123.5"));
        QDomElement bad = doc.createElement(QStringLiteral("Slave"));
        bad.setAttribute(QStringLiteral("source_id"), QStringLiteral("999"));
        bad.setAttribute(QStringLiteral("value_index"), QStringLiteral("24"));
        element.appendChild(bad);

        QTemporaryDir otherDir;
        KyReference<KyTestProject> other(new KyTestProject(QStringLiteral("Q"), otherDir.path()));
        KyReference<HookSource> loaded(new HookSource(other.data()));
        LogCatcher log(loaded.data());
        loaded->load(other.data(), element);
        QCOMPARE(loaded->getDeviceIndex(), 0);
        QCOMPARE(loaded->getDeviceName(), source->getDeviceName());
        QCOMPARE(loaded->getAdcChannelCount(), 3u);
        QCOMPARE(loaded->getDigChannelCount(), 5u);
        QCOMPARE(loaded->getGainIndex(), 8);
        QCOMPARE(loaded->getSamplFreq(), 123.5);
        QCOMPARE(loaded->getUserDisplayText(), QStringLiteral("Bench"));
        QCOMPARE(loaded->getCommentText(), QStringLiteral("rig 2"));
        QCOMPARE(log.lines,
                 QStringList{"ERROR: Invalid parameter index 24 when loading settings for MccDAQ device."});

        QMap<quint64, int> signalIndexes;
        for (const KyReference<KySlaveSource>& slave : other->getSlaveSourceList()) {
            auto* signal = qobject_cast<KySensorSignalSource*>(slave.data());
            if (signal && slave->getParentSource().data() == loaded.data())
                signalIndexes.insert(signal->getObjectID(), signal->getValueIndex());
        }
        QCOMPARE(signalIndexes, (QMap<quint64, int>{{adc2->getObjectID(), 2}, {dig15->getObjectID(), 23}}));
    }

    // A project made with another board attached: the index stays at its
    // default, the name is the saved one until the next hot-plug event
    // names the attached board; a board that goes is "<Unknown>", with the
    // index kept.
    void hotPlugRenames()
    {
        auto* events = new KyDeviceEventSource;
        KyHALManager::instance()->setEventSource(events);

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        element.setAttribute(QStringLiteral("type"), QStringLiteral("mccdaq-device"));
        element.setAttribute(QStringLiteral("device"), QStringLiteral("2"));
        element.setAttribute(QStringLiteral("deviceName"), QStringLiteral("USB-1608G - 01ABCDEF"));
        KyReference<HookSource> source(new HookSource(m_project.data()));
        source->load(m_project.data(), element);
        QCOMPARE(source->getDeviceIndex(), 0);
        QCOMPARE(source->getDeviceName(), QStringLiteral("USB-1608G - 01ABCDEF"));

        QSignalSpy changed(source.data(), &KyComponent::propertyChanged);
        const QString attached = source->getDeviceList().value(0);
        QVERIFY(!attached.isEmpty());
        emit events->deviceArrived();
        QTRY_COMPARE(source->getDeviceName(), attached);
        QVERIFY(changed.contains(QVariantList{QStringLiteral("device")}));

        m_fake->setBoards(0, 0);
        emit events->deviceRemoved();
        QTRY_COMPARE(source->getDeviceName(), QStringLiteral("<Unknown>"));
        QCOMPARE(source->getDeviceIndex(), 0);
    }

    // Reading a log: a record whose analogue count is damaged is passed
    // over whole and the next one read, so a replay does not end there.
    void damagedRecordPassedOver()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            KyReference<KyMccdaqData> good(new KyMccdaqData(700, 1, 0));
            good->setAnalogValue(0, 1.5);
            QByteArray bad(244, '\0');
            bad[11] = 9; // analogue count 9
            out.writeRawData(bad.constData(), bad.size());
            good->save(out, 0);
        }
        QDataStream in(bytes);
        KyReference<HookSource> source = makeSource();
        const KyReference<KyData> read = source->readFrame(in);
        QVERIFY(read);
        QCOMPARE(read->getTimeStampInUs(), qint64(700));
        QCOMPARE(asDaq(read)->getAnalogValue(0), 1.5);
        QVERIFY(!source->readFrame(in));
    }

    // A log's header applies its settings when the log is opened; a header
    // without "|" changes nothing.
    void headerAppliesSettings_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("settings"); // adc dig gain hz
        QTest::newRow("JSON") << "MccDAQ Device Log Data File | {\"adcChannelCount\":4,\"deviceName\":\"x\","
                                 "\"digChannelCount\":12,\"gainIndex\":8,\"samplFreq\":1000,\"version\":1}"
                              << 0 << "4 12 8 1000";
        QTest::newRow("no bar") << "MccDAQ Device Log Data File" << 1 << "1 2 3 50";
        QTest::newRow("no JSON object") << "MccDAQ Device Log Data File | [1]" << 0 << "0 0 0 0";
    }
    void headerAppliesSettings()
    {
        QFETCH(QString, header);
        QFETCH(int, result);
        QFETCH(QString, settings);
        KyReference<HookSource> source = makeSource();
        source->setAdcChannelCount(1);
        source->setDigChannelCount(2);
        source->setGainIndex(3);
        QCOMPARE(source->setDataFileParameters(header), result);
        const QString now = QStringLiteral("%1 %2 %3 %4")
                                .arg(source->getAdcChannelCount())
                                .arg(source->getDigChannelCount())
                                .arg(source->getGainIndex())
                                .arg(source->getSamplFreq());
        QCOMPARE(now, settings);
    }
};

QTEST_MAIN(TestKyMccdaqSource)
#include "tst_kymccdaqsource.moc"
