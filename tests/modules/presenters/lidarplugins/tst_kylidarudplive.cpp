// A Velodyne presenter (from its plug-in) on a UDP socket source listening on
// 127.0.0.1: a Python socket sends the packets the HDL reference builds, and
// the presenter's rotation equals the reference's own decoding of them.
#include "kylidarpresenter.h"
#include "kylogdatafile.h"
#include "kypresenterdescriptor.h"
#include "kytestlidarreference.h"
#include "kytimer.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>
#include <QtNetwork/QUdpSocket>

#include <thread>

class TestKyLiDARUdpLive : public QObject
{
    Q_OBJECT

private slots:
    void liveRotationMatchesReference();
};

void TestKyLiDARUdpLive::liveRotationMatchesReference()
{
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("lib/kylidarhdl/hdl_reference.py"), {QStringLiteral("vlp16"), QStringLiteral("0")}));
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/libvelodyne_presenter.so"));
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));

    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    const quint16 port = probe.localPort();
    probe.close();
    KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(nullptr));
    source->setSocketMode(1);
    source->setListenAddress(QStringLiteral("127.0.0.1"));
    source->setSocketPort(port);
    KyReference<KyPresenter> p(descriptor->create(nullptr, source.data()));
    auto* lidar = qobject_cast<KyLiDARPresenter*>(p.data());
    QVERIFY(lidar);
    QTemporaryDir dir;
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 1));
    file->setObjectID(1);
    file->setProjectDirectory(dir.path());
    file->setSuffix(QStringLiteral("udp"));
    KyReference<KyTimer> clock(new KyTimer);
    source->prepare(clock.data());
    QTRY_VERIFY(source->isReady());
    QVERIFY(source->record(file.data(), 0));

    // The peer: Python's socket module, paced so no datagram is dropped.
    QTemporaryDir out;
    QFile all(out.filePath(QStringLiteral("packets.bin")));
    QVERIFY(all.open(QIODevice::WriteOnly));
    for (const QByteArray& pk : ref.packets) {
        QByteArray len(4, '\0');
        qToLittleEndian<quint32>(quint32(pk.size()), len.data());
        all.write(len + pk);
    }
    all.close();
    const QByteArray script =
        "import socket, struct, sys, time\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "at = 0\n"
        "while at < len(data):\n"
        "    n = struct.unpack_from('<I', data, at)[0]\n"
        "    s.sendto(data[at + 4:at + 4 + n], ('127.0.0.1', int(sys.argv[2])))\n"
        "    at += 4 + n\n"
        "    time.sleep(0.002)\n";
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromLatin1(script), all.fileName(), QString::number(port)});
    QVERIFY(peer.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(peer.state() == QProcess::NotRunning, 30000);
    QCOMPARE(peer.exitCode(), 0);
    QTRY_COMPARE(lidar->getHDLParser()->lastRotationFillCount(), ref.value("fill"));
    source->stop();
    source->waitForIdle();

    QVector<float> pos, col;
    int rotationEnd = -1;
    lidar->getHDLParser()->getPositionAndColorArray(pos, col);
    lidar->getHDLParser()->getPositionAndRotIndex(pos, rotationEnd);
    QCOMPARE(rotationEnd, ref.value("rotation_end"));
    const QString diff = ref.compare(pos, col);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

QTEST_MAIN(TestKyLiDARUdpLive)
#include "tst_kylidarudplive.moc"
