// The recorded path of a Velodyne presenter: the HDL reference's packets
// written by scapy into a pcap, the pcap imported as a session ("PCAP"
// importer of the Ethernet source plug-in), the datagrams rebuilt by a UDP
// spy source on that Ethernet source, and a project seek: the rotation the
// presenter then holds is the reference's decoding of the packets a seek
// there replays (back from the seek position to the second wrap, or to the
// start of the log).
#include "kyethernettestlog.h"
#include "kylidarpresenter.h"
#include "kylogdatafile.h"
#include "kypresenterdescriptor.h"
#include "kysession.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestlidarreference.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>

namespace {

// The pcap's frames are this far apart (a VLP-16 sends about 754 a second).
constexpr int StepUs = 1300;

} // namespace

class TestKyLiDARRecorded : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KySourceFactory::instance()->loadPlugins(); }
    void seekMatchesReference_data();
    void seekMatchesReference();
};

void TestKyLiDARRecorded::seekMatchesReference_data()
{
    QTest::addColumn<int>("count");
    // Packets up to the seek position: the last one, one inside the third
    // turn (two wraps met going back), one in the second turn (the log's
    // start met first).
    QTest::newRow("end") << 230;
    QTest::newRow("third turn") << 170;
    QTest::newRow("second turn") << 90;
}

void TestKyLiDARRecorded::seekMatchesReference()
{
    QFETCH(int, count);
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("lib/kylidarhdl/hdl_reference.py"),
                    {QStringLiteral("vlp16long"), QStringLiteral("0"), QString::number(count), QStringLiteral("back")}));
    QCOMPARE(ref.packets.size(), 230);

    // scapy writes the pcap.
    QTemporaryDir dir;
    QFile all(dir.filePath(QStringLiteral("packets.bin")));
    QVERIFY(all.open(QIODevice::WriteOnly));
    for (const QByteArray& pk : ref.packets) {
        QByteArray len(4, '\0');
        qToLittleEndian<quint32>(quint32(pk.size()), len.data());
        all.write(len + pk);
    }
    all.close();
    const QString pcap = dir.filePath(QStringLiteral("velodyne.pcap"));
    QVERIFY2(!kyTestRun(QStringLiteral("/usr/bin/python3"),
                        {kyTestSourceDir() + QStringLiteral("/modules/presenters/lidarplugins/lidar_pcap.py"),
                         all.fileName(), QString::number(StepUs), pcap})
                  .isNull(),
             "scapy failed");

    // Imported into a project: a new Ethernet source and session.
    KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.filePath(QStringLiteral("project"))));
    QStringList log;
    connect(project.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
    QVERIFY(kyTestPcapImporter());
    {
        KyTestDialogRunner runner;
        runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
        kyTestPcapImporter()->importSession(project.data(), pcap, nullptr, nullptr);
        QCoreApplication::processEvents();
    }
    const auto sessions = project->getAllSessionList();
    QCOMPARE(sessions.size(), 1);
    KySession* session = sessions.first().data();
    project->setCurrentSession(session);

    // The UDP spy on the sensor's datagrams, its log rebuilt from the session.
    KyReference<KyUDPSocketSource> spy(new KyUDPSocketSource(project.data()));
    connect(spy.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
    project->addDataSource(spy.data());
    spy->setSocketMode(2);
    spy->setSpyFromAddress(QStringLiteral("10.0.0.9:2368"));
    spy->setSpyToAddress(QStringLiteral("10.0.0.2:2368"));
    {
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        spy->regenerateSocketData();
    }
    QVERIFY(kyTestLogFile(session, spy.data()));

    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/libvelodyne_presenter.so"));
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));
    KyReference<KyPresenter> p(descriptor->create(project.data(), spy.data()));
    auto* lidar = qobject_cast<KyLiDARPresenter*>(p.data());
    QVERIFY(lidar);
    project->addPresenter(p.data());

    // Seek to packet count - 1.
    QSignalSpy updates(lidar, &KyLiDARPresenter::updateCountChanged);
    const int before = lidar->getUpdateCount();
    QVERIFY(project->seekToPositionForSession(session, qint64(count - 1) * StepUs));
    QTRY_VERIFY_WITH_TIMEOUT(lidar->getUpdateCount() > before, 10000);
    QVERIFY2(log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(log.join('\n')));

    QCOMPARE(lidar->getHDLParser()->lastRotationFillCount(), ref.value("fill"));
    QVector<float> pos, col;
    int rotationEnd = -1;
    lidar->getHDLParser()->getPositionAndColorArray(pos, col);
    lidar->getHDLParser()->getPositionAndRotIndex(pos, rotationEnd);
    QCOMPARE(rotationEnd, ref.value("rotation_end"));
    const QString diff = ref.compare(pos, col);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    p.reset();
    spy.reset();
    project.reset();
}

QTEST_MAIN(TestKyLiDARRecorded)
#include "tst_kylidarrecorded.moc"
