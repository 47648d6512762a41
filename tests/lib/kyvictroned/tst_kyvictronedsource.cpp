// KyVictronEdSource: its table, texts and set-up refusals; a capture on a
// socat pty pair with the Python peer playing a battery monitor (two good
// records, one with a corrupt block, garbage, HEX messages, split writes),
// recorded and read by Python's struct; the far end going away; the
// project element with its sensor signals. Main thread, except the
// project's packet worker.
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyreference.h"
#include "kysensorsignalsource.h"
#include "kyserialportdevice.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestserialports.h"
#include "kytestsocatpty.h"
#include "kyvictroneddata.h"
#include "kyvictronedsource.h"
#include "kyvictronedsourceprivate.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

class HookSource : public KyVictronEdSource
{
public:
    using KyVictronEdSource::KyVictronEdSource;
    using KyVictronEdSource::finishCapture;
    using KyVictronEdSource::setupSourceForCapture;
    KyVictronEdSourcePrivate* priv() const { return d; }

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

QMap<QString, QString> attributes(const QDomElement& element)
{
    QMap<QString, QString> out;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        out.insert(map.item(i).nodeName(), map.item(i).nodeValue());
    return out;
}

// The peer's ops for one record of a battery monitor.
QStringList record(int v, int soc, int h18)
{
    return {QStringLiteral("ved:PID=0x203,V=%1,I=-1500,P=-19,CE=-2500,SOC=%2,TTG=600,Alarm=OFF,BMV=700,FW=0308")
                .arg(v)
                .arg(soc),
            QStringLiteral("ved:H1=-55000,H2=-1000,H3=0,H4=3,H5=0,H6=-120000,H7=11500,H8=14800,H9=3600,H10=1,"
                           "H11=0,H12=0,H15=-12,H16=13000,H17=80,H18=%1")
                .arg(h18)};
}

} // namespace

class TestKyVictronEdSource : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;

    KyReference<HookSource> makeSource()
    {
        KyReference<HookSource> source(new HookSource(m_project.data()));
        source->setObjectID(m_project->nextObjectID());
        return source;
    }

private slots:
    void initTestCase()
    {
        KyVictronEdSource::initParameterInfoList();
        KyVictronEdSource::initParameterInfoList();
    }
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    void identity()
    {
        QCOMPARE(KyVictronEdSourcePrivate::parameterInfoList().size(), 29);
        const ParameterInfo h6 = KyVictronEdSourcePrivate::parameterInfoList().at(11);
        QCOMPARE(h6.name, QStringLiteral("H6"));
        QCOMPARE(h6.minimum, -15000.0);
        QCOMPARE(h6.maximum, 150.0);
        KyReference<HookSource> source = makeSource();
        QCOMPARE(source->getObjectText(), QStringLiteral("Victron Energy"));
        QCOMPARE(source->getType(), QStringLiteral("victron-energy-device"));
        QCOMPARE(source->getScriptParameters(),
                 QStringLiteral("(V,I,P,CE,SOC,TTG,H1,H2,H3,\nH4,H5,H6,H7,H8,H9,H10,H11,H12,\n"
                                "H13,H14,H15,H16,H17,H18,H19,H20,\nH21,H22,H23)"));
        // The property page: five choices.
        QStringList labels;
        for (int i = 0; i < source->getPropertyCount(); ++i)
            labels << source->getPropertyDescriptor(i)->getDisplayName();
        QCOMPARE(labels.mid(labels.size() - 5), (QStringList{"COMM", "Baudrate", "Data bits", "Parity", "Stop bits"}));
        // The signal key of value 4.
        source->setObjectID(17);
        m_project->addDataSource(source.data());
        const KyReference<KySensorSignalSource> soc = source->priv()->getSensorSignal(4, -1);
        QVERIFY(soc);
        QCOMPARE(soc->getSignalKey(), QStringLiteral("VED_4#17"));
        QCOMPARE(soc->property("unit").toString(), QStringLiteral("%s"));
    }

    // Set-up refusals, in the component log; no port is left behind.
    void setupRefusals_data()
    {
        QTest::addColumn<QString>("location"); // empty: no port selected
        QTest::addColumn<QString>("message");
        QTest::newRow("no port") << "" << "No COM port configured";
        QTest::newRow("port cannot be opened")
            << "/nonexistent/ttyGone" << "Failed to open COM port(ttyGone): ";
    }
    void setupRefusals()
    {
        QFETCH(QString, location);
        QFETCH(QString, message);
        KyTestSerialPorts ports;
        if (!location.isEmpty())
            ports.add(KySerialPortInfo(QStringLiteral("ttyGone"), location, QStringLiteral("gone")));
        KyReference<HookSource> source = makeSource();
        source->setDevice(0);
        LogCatcher log(source.data());
        QVERIFY(!source->setupSourceForCapture());
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.value(0).startsWith(message), qPrintable(log.lines.value(0)));
        QVERIFY(!source->priv()->port);
    }

    // A battery monitor on the far end of a pty pair: garbage, a record,
    // HEX messages, a record whose second block is corrupt, a record whose
    // checksum byte is a LF written in pieces of 5 bytes. Two records are
    // recorded, stamped in order; the corrupt block is counted and logged.
    // The log read by Python: magic, header, 256-byte frames with the raw
    // values and the 0xFF tail.
    void capturedAndRecorded()
    {
        KyTestSocatPty pty;
        QVERIFY2(pty.isReady(), qPrintable(pty.errorString()));
        KyTestSerialPorts ports;
        ports.add(pty.nearPort());
        KyReference<HookSource> source = makeSource();
        source->setDevice(0);
        source->setBaudRateIndex(2); // 9600 8N1 is what the devices speak
        m_project->addDataSource(source.data());
        LogCatcher log(source.data());
        QVERIFY(kyTestArm(m_project.data(), 20000));
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));

        QStringList ops{"text:\\x00\\xffnoise\\r\\n", ":A0102000543\\n"};
        ops.last().prepend(QStringLiteral("text:"));
        ops << record(12850, 987, 5) << QStringLiteral("text::7F0ED0071\\n");
        ops << QStringLiteral("ved:PID=0x203,V=1,SOC=1") << QStringLiteral("vedbad:H17=1,H18=7");
        ops << QStringLiteral("chunk:5") << QStringLiteral("gap:2") << record(12900, 990, 6).value(0)
            << QStringLiteral("vedsum:0A:H1=1,H18=6") << QStringLiteral("sleep:10000");
        QVERIFY(pty.startPeer(ops));
        QTRY_COMPARE_WITH_TIMEOUT(source->getFailedBlockCount(), qint64(1), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(source->priv()->recordCount.load(), qint64(2), 10000);
        const QString path = kyTestStopAndGetLogPath(m_project.data(), source.data());
        QVERIFY(!path.isEmpty());
        QCOMPARE(log.lines.filter(QStringLiteral("WARNING: ")).size(), 1);
        QVERIFY2(log.lines.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(log.lines.join('\n')));

        const QString script = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, = struct.unpack_from('>Q', data, 0)
assert magic == 0xEEBBAAEE553C1414, hex(magic)
n, = struct.unpack_from('>I', data, 8)
text = data[12:12 + n].decode('utf-16-be')
assert text == 'Victor Enegergy device log data file', text
body = data[12 + n:]
assert len(body) == 2 * 256, len(body)
frames = [body[k * 256:(k + 1) * 256] for k in range(2)]
t = [struct.unpack_from('>q', f, 0)[0] for f in frames]
assert 0 <= t[0] < t[1], t
v = [struct.unpack_from('>29d', f, 8) for f in frames]
assert (v[0][0], v[0][4], v[0][23]) == (12850, 987, 5), v[0]
assert (v[0][1], v[0][2], v[0][3], v[0][5]) == (-1500, -19, -2500, 600), v[0]
assert (v[0][6], v[0][11], v[0][21], v[0][22]) == (-55000, -120000, 13000, 80), v[0]
assert v[0][24:] == (0,) * 5, v[0]
assert (v[1][0], v[1][4], v[1][6], v[1][23]) == (12900, 990, 1, 6), v[1]
for f in frames:
    assert f[240:] == b'\xff' * 16
print('ok')
)");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
        QVERIFY(python.waitForFinished(30000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    }

    // The far end goes away during a capture (socat ends): the reads fail,
    // the first failure is logged once with the port's name and reason, and
    // after 100 failures in a row the source stops with a message.
    void farEndGoneStopsTheCapture()
    {
        auto pty = std::make_unique<KyTestSocatPty>();
        QVERIFY2(pty->isReady(), qPrintable(pty->errorString()));
        KyTestSerialPorts ports;
        const KySerialPortInfo near = pty->nearPort();
        ports.add(near);
        KyReference<HookSource> source = makeSource();
        source->setDevice(0);
        m_project->addDataSource(source.data());
        LogCatcher log(source.data());
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        QVERIFY(kyTestArm(m_project.data(), 20000));
        pty.reset();
        QTRY_COMPARE_WITH_TIMEOUT(aborted.size(), 1, 10000);
        QTRY_VERIFY2(log.lines.contains(QStringLiteral("ERROR: too many consecutive errors")),
                     qPrintable(log.lines.join('\n')));
        const QString failed = QStringLiteral("ERROR: Failed to read from COM port(%1): ").arg(near.portName());
        const QStringList reads = log.lines.filter(QStringLiteral("Failed to read"));
        QVERIFY2(reads.size() == 1 && reads.first().startsWith(failed) && reads.first().size() > failed.size(),
                 qPrintable(log.lines.join('\n')));
        QVERIFY(log.lines.indexOf(reads.first())
                < log.lines.indexOf(QStringLiteral("ERROR: too many consecutive errors")));
        QTRY_VERIFY_WITH_TIMEOUT(!source->priv()->port, 5000);
        m_project->stop();
    }

    // The project element: serial settings by position, the sensor signals
    // under their object ids; a bad value index is reported and skipped;
    // missing attributes are position 0.
    void projectRoundTrip()
    {
        KyTestSerialPorts ports;
        ports.add(KySerialPortInfo(QStringLiteral("ttyA"), QStringLiteral("/dev/ttyA"), QStringLiteral("A")));
        ports.add(KySerialPortInfo(QStringLiteral("ttyB"), QStringLiteral("/dev/ttyB"), QStringLiteral("B")));
        KyReference<HookSource> source = makeSource();
        source->setDevice(1);
        source->setBaudRateIndex(6);
        source->setDataBitsIndex(2);
        source->setParityIndex(4);
        source->setStopBitsIndex(1);
        m_project->addDataSource(source.data());
        const KyReference<KySensorSignalSource> soc = source->priv()->getSensorSignal(4, -1);
        const KyReference<KySensorSignalSource> h23 = source->priv()->getSensorSignal(28, -1);
        QVERIFY(soc && h23);

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        source->save(doc, element);
        const QMap<QString, QString> saved = attributes(element);
        QCOMPARE(saved.value("type"), QStringLiteral("victron-energy-device"));
        QCOMPARE(saved.value("device_index"), QStringLiteral("1"));
        QCOMPARE(saved.value("baud_rate"), QStringLiteral("6"));
        QCOMPARE(saved.value("data_bits"), QStringLiteral("2"));
        QCOMPARE(saved.value("parity"), QStringLiteral("4"));
        QCOMPARE(saved.value("stop_bits"), QStringLiteral("1"));
        QDomElement bad = doc.createElement(QStringLiteral("Slave"));
        bad.setAttribute(QStringLiteral("source_id"), QStringLiteral("999"));
        bad.setAttribute(QStringLiteral("value_index"), QStringLiteral("29"));
        element.appendChild(bad);

        QTemporaryDir otherDir;
        KyReference<KyTestProject> other(new KyTestProject(QStringLiteral("Q"), otherDir.path()));
        KyReference<HookSource> loaded(new HookSource(other.data()));
        LogCatcher log(loaded.data());
        loaded->load(other.data(), element);
        QCOMPARE(loaded->getDevice(), 1);
        QCOMPARE(loaded->getBaudRateIndex(), 6);
        QCOMPARE(loaded->getDataBitsIndex(), 2);
        QCOMPARE(loaded->getParityIndex(), 4);
        QCOMPARE(loaded->getStopBitsIndex(), 1);
        QCOMPARE(log.lines, QStringList{"ERROR: Invalid parameter index 29"});
        QMap<quint64, int> signalIndexes;
        for (const KyReference<KySlaveSource>& slave : other->getSlaveSourceList()) {
            auto* signal = qobject_cast<KySensorSignalSource*>(slave.data());
            if (signal && slave->getParentSource().data() == loaded.data())
                signalIndexes.insert(signal->getObjectID(), signal->getValueIndex());
        }
        QCOMPARE(signalIndexes, (QMap<quint64, int>{{soc->getObjectID(), 4}, {h23->getObjectID(), 28}}));

        // Without serial attributes: the first port, 2400 bit/s, 5 data bits.
        QDomElement bare = doc.createElement(QStringLiteral("Source"));
        KyReference<HookSource> defaults(new HookSource(other.data()));
        defaults->load(other.data(), bare);
        QCOMPARE(defaults->getDevice(), 0);
        QCOMPARE(defaults->priv()->settings.port().portName(), QStringLiteral("ttyA"));
        QCOMPARE(defaults->priv()->settings.baudRate(), 2400);
        QCOMPARE(defaults->priv()->settings.dataBits(), 5);
    }
};

QTEST_MAIN(TestKyVictronEdSource)
#include "tst_kyvictronedsource.moc"
