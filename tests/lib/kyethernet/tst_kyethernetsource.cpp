// The Ethernet source base: project element, names, the "etg" log with its
// ".data" side file recorded and read back through a real project, socket
// keys and the machine's capture devices.
#include <QtTest/QtTest>

#include "kydatasourceiterator.h"
#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyethernetsourceprivate.h"
#include "kyethernettestframes.h"
#include "kyethernettestsource.h"
#include "kyexporter.h"
#include "kygenericpacketdatafileinterface.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <sys/resource.h>

namespace F = KyEthernetTestFrames;

namespace {

struct FileHeader
{
    quint64 magic = 0;
    QString text;
};

// The header every packet log file and side file starts with.
FileHeader readHeader(const QString& path)
{
    FileHeader h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return h;
    QDataStream in(&f);
    in.setVersion(12);
    qint64 magic = 0;
    in >> magic >> h.text;
    h.magic = quint64(magic);
    return h;
}

QList<KyReference<KyEthernetFrameData>> readLog(KyDataSource* source, KyLogDataFile* file)
{
    QList<KyReference<KyEthernetFrameData>> frames;
    KyReference<KyDataSourceIterator> it = source->startIterate(file);
    if (!it)
        return frames;
    while (KyReference<KyData> d = it->nextData())
        frames << KyReference<KyEthernetFrameData>(static_cast<KyEthernetFrameData*>(d.data()));
    return frames;
}

} // namespace

class TestKyEthernetSource : public QObject
{
    Q_OBJECT

private slots:
    void loadWithoutAttributes()
    {
        KyReference<KyEthernetTestSource> source(new KyEthernetTestSource(QStringLiteral("eth0"), 3));
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        source->load(nullptr, e);
        KyEthernetSourcePrivate* d = source->priv();
        QCOMPARE(d->deviceName, QStringLiteral("<unknown>"));
        QCOMPARE(d->friendlyName, QStringLiteral("<unknown>"));
        QCOMPARE(source->getDevice(), -1);
        QCOMPARE(source->getMTU(), 1516);
        QVERIFY(source->getPromiscuous());
        QCOMPARE(source->getDisplayText(), QStringLiteral("<NET-1"));
        QCOMPARE(source->getObjectText(), QStringLiteral("<unknown> - <NET-1"));
    }

    void saveAndLoad()
    {
        KyReference<KyEthernetTestSource> source(new KyEthernetTestSource(QStringLiteral("enp3s0"), 2));
        source->setMTU(9000);
        source->setPromiscuous(false);
        source->setUserDisplayText(QStringLiteral("Cabin network"));
        source->setUserShortDisplayText(QStringLiteral("CAB1"));
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        source->save(doc, e);
        QCOMPARE(e.attribute(QStringLiteral("type")), QStringLiteral("ethernet-device"));
        QCOMPARE(e.attribute(QStringLiteral("device_name")), QStringLiteral("test0"));
        QCOMPARE(e.attribute(QStringLiteral("friendly_name")), QStringLiteral("enp3s0"));
        QCOMPARE(e.attribute(QStringLiteral("device_index")), QStringLiteral("2"));
        QCOMPARE(e.attribute(QStringLiteral("mtu")), QStringLiteral("9000"));
        QCOMPARE(e.attribute(QStringLiteral("promiscuous")), QStringLiteral("0"));

        KyReference<KyEthernetTestSource> back(new KyEthernetTestSource(QString(), 0));
        back->load(nullptr, e);
        QCOMPARE(back->priv()->deviceName, QStringLiteral("test0"));
        QCOMPARE(back->priv()->friendlyName, QStringLiteral("enp3s0"));
        QCOMPARE(back->getDevice(), 2);
        QCOMPARE(back->getMTU(), 9000);
        QVERIFY(!back->getPromiscuous());
        QCOMPARE(back->getUserDisplayText(), QStringLiteral("Cabin network"));
        QCOMPARE(back->getUserShortDisplayText(), QStringLiteral("CAB1"));
        QCOMPARE(back->getObjectText(), QStringLiteral("Cabin network - CAB1"));
        // The default name follows the loaded device.
        back->setUserShortDisplayText(QString());
        QCOMPARE(back->getDisplayText(), QStringLiteral("ENET2"));
    }

    void promiscuousAttribute_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("0") << QStringLiteral("0") << false;
        QTest::newRow("1") << QStringLiteral("1") << true;
        QTest::newRow("2") << QStringLiteral("2") << true;
        QTest::newRow("no number") << QStringLiteral("yes") << false;
    }
    void promiscuousAttribute()
    {
        QFETCH(QString, text);
        QFETCH(bool, on);
        KyReference<KyEthernetTestSource> source(new KyEthernetTestSource);
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        e.setAttribute(QStringLiteral("promiscuous"), text);
        source->load(nullptr, e);
        QCOMPARE(source->getPromiscuous(), on);
    }

    void names_data()
    {
        QTest::addColumn<QString>("friendlyName");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("userText");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("displayText");
        QTest::addColumn<QString>("objectText");
        QTest::newRow("default") << QStringLiteral("eth0") << 3 << QStringLiteral("") << QStringLiteral("") << QStringLiteral("ENET3") << QStringLiteral("eth0 - ENET3");
        QTest::newRow("no friendly name") << QStringLiteral("") << -1 << QStringLiteral("") << QStringLiteral("") << QStringLiteral("NET-1") << QStringLiteral(" - NET-1");
        QTest::newRow("short name") << QStringLiteral("eth0") << 3 << QStringLiteral("") << QStringLiteral("_AB1") << QStringLiteral("_AB1") << QStringLiteral("eth0 - _AB1");
        QTest::newRow("display name") << QStringLiteral("eth0") << 3 << QStringLiteral("Roof") << QStringLiteral("") << QStringLiteral("ENET3") << QStringLiteral("Roof - ENET3");
    }
    void names()
    {
        QFETCH(QString, friendlyName);
        QFETCH(int, index);
        QFETCH(QString, userText);
        QFETCH(QString, shortText);
        QFETCH(QString, displayText);
        QFETCH(QString, objectText);
        KyReference<KyEthernetTestSource> source(new KyEthernetTestSource(friendlyName, index));
        QSignalSpy changed(source.data(), &KySource::displayTextChanged);
        source->setUserDisplayText(userText);
        source->setUserShortDisplayText(shortText);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(source->getDisplayText(), displayText);
        QCOMPARE(source->getObjectText(), objectText);
        QCOMPARE(source->getType(), QStringLiteral("ethernet-device"));
        QCOMPARE(source->getScriptParameters(), QStringLiteral("(time,hw_time,packet_length,data)"));
        // The PCAP export is offered for the source's logs.
        QCOMPARE(source->exporters().size(), 1);
        QCOMPARE(source->exporters().first()->getObjectText(), QStringLiteral("Export to PCAP"));
    }

    // A record writes the "etg" log and its side file; a record break
    // starts a side file marked as continuing; both read back as captured,
    // and removing a log takes its side file along.
    void recordBreakAndReadBack()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyReference<KyEthernetTestSource> source(new KyEthernetTestSource);
        project->addDataSource(source.data());
        QVERIFY(kyTestArmAndRecord(project.data()));
        const QList<QByteArray> first = {F::udp(1, 2, "one"), F::arp()};
        const QList<QByteArray> second = {F::tcp(80, 1025, 9, QByteArray(1200, 't')), F::udp(3, 4, "four")};
        for (const QByteArray& b : first)
            source->addFrame(b, b.size() + 10);
        QVERIFY(source->waitUntilConsumed(3000));
        QTest::qWait(50);
        KySession* firstSession = project->getCurrentSession();
        QVERIFY(project->breakRecord(true));
        QTRY_VERIFY(project->getCurrentSession() != firstSession);
        for (const QByteArray& b : second)
            source->addFrame(b, b.size() + 10);
        QVERIFY(source->waitUntilConsumed(3000));
        QTest::qWait(50);
        KySession* secondSession = project->getCurrentSession();
        QVERIFY(!kyTestStopAndGetLogPath(project.data(), source.data()).isEmpty());

        const QList<QPair<KySession*, QList<QByteArray>>> sessions = {{firstSession, first}, {secondSession, second}};
        for (int i = 0; i < sessions.size(); ++i) {
            KyReference<KyLogDataFile> file = kyTestLogFile(sessions[i].first, source.data());
            QVERIFY(file);
            const QString path = file->getPathAndFileName();
            QVERIFY2(path.endsWith(QStringLiteral(".etg")), qPrintable(path));
            const FileHeader index = readHeader(path);
            QCOMPARE(index.magic, KyEthernetSource::LogMagic);
            QCOMPARE(index.text, QStringLiteral("Ethernet meta-data log file"));
            const FileHeader side = readHeader(path + QStringLiteral(".data"));
            QCOMPARE(side.magic, KyEthernetSource::DataMagic);
            QCOMPARE(side.text, i == 0 ? QStringLiteral("Ethernet packet data log file")
                                       : QStringLiteral("Ethernet packet data log file [BREAK]"));
            const QList<KyReference<KyEthernetFrameData>> frames = readLog(source.data(), file.data());
            QCOMPARE(frames.size(), sessions[i].second.size());
            for (int k = 0; k < frames.size(); ++k) {
                QCOMPARE(frames[k]->data(), sessions[i].second[k]);
                QCOMPARE(frames[k]->getPacketLength(), sessions[i].second[k].size() + 10);
            }
        }
        KyReference<KyLogDataFile> file = kyTestLogFile(firstSession, source.data());
        source->logFileRemoved(file.data());
        QVERIFY(!QFile::exists(KyGenericPacketDataFileInterface::sideFilePath(file.data())));
        QVERIFY2(!log.join(QLatin1Char('\n')).contains(QStringLiteral("ERROR")), qPrintable(log.join('\n')));
        project->stop();
        source->waitForIdle();
        QCoreApplication::processEvents();
        // Closing the project deletes nothing: the other session's log and
        // side file stay for the next opening.
        const QString kept = kyTestLogFile(secondSession, source.data())->getPathAndFileName();
        file.reset();
        project.reset();
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(kept + QStringLiteral(".data")));
    }

    void socketKeys()
    {
        KyReference<KyEthernetTestSource> source(new KyEthernetTestSource);
        const QString key = QStringLiteral("10.0.0.1:80-10.0.0.2:1025");
        QVERIFY(source->registerSocketKey(key));
        QVERIFY(!source->registerSocketKey(key));
        QVERIFY(source->isSocketKeyRegistered(key));
        source->unregisterSocketKey(key);
        source->unregisterSocketKey(QStringLiteral("unknown"));
        QVERIFY(!source->isSocketKeyRegistered(key));
        QVERIFY(source->registerSocketKey(key));
        QVERIFY(source->registerSocketKey(QStringLiteral("other")));
        source->clearAllSocketKeys();
        QVERIFY(!source->isSocketKeyRegistered(key));
        QVERIFY(!source->isSocketKeyRegistered(QStringLiteral("other")));
    }

    void devicesOfTheMachine()
    {
        QList<KyEthernetSource::NetworkDeviceInfo> devices;
        QString error;
        QVERIFY(KyEthernetSource::enumerateEthernetDevices(devices, &error));
        QVERIFY(error.isEmpty());
        bool loopback = false;
        for (int i = 0; i < devices.size(); ++i) {
            QCOMPARE(devices[i].index, i);
            QCOMPARE(devices[i].friendlyName, devices[i].deviceName);
            QVERIFY(!devices[i].description.isEmpty());
            loopback = loopback || devices[i].deviceName == QLatin1String("lo");
        }
        QVERIFY(loopback);
    }

    // The packet-capture library cannot list the devices (here: no file
    // descriptor left for its sockets): an empty list and the reason, and
    // the program goes on.
    void devicesCannotBeListed()
    {
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit none = saved;
        none.rlim_cur = 0;
        QVERIFY(setrlimit(RLIMIT_NOFILE, &none) == 0);
        QList<KyEthernetSource::NetworkDeviceInfo> devices;
        QString error;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ERROR: ")));
        const bool listed = KyEthernetSource::enumerateEthernetDevices(devices, &error);
        setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY(!listed);
        QVERIFY(devices.isEmpty());
        QVERIFY2(error.startsWith(QStringLiteral("ERROR: ")), qPrintable(error));
    }
};

QTEST_MAIN(TestKyEthernetSource)
#include "tst_kyethernetsource.moc"
