#include <QtTest/QtTest>

#include "kycantestdrivercapture.h"
#include "kyglobalsettings.h"
#include "kyreference.h"
#include "kytestproject.h"
#include "kytestrecording.h"

// CAN and CAN FD sources on a Kelo channel (channel 2 of a simulated
// Tetrado), picked from the factory's lists as the source dialogs list them;
// its peer, channel 1, sends what the source records.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Fd = 0x80000, Brs = 0x100000;

QByteArray ramp(int n, int start = 1)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}

struct Sent
{
    quint32 id;
    quint32 flags;
    QByteArray data;
};

} // namespace

class TestKyKeloCANSource : public QObject
{
    Q_OBJECT
    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    KyCANDriver* m_driver = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        m_driver = kyTestFindCANDriver(QStringLiteral("kelo-can-driver"));
        QVERIFY2(m_driver && m_driver->getChannelCount() == 4, "kelocan or its simulated interfaces missing");
    }

    void records_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::newRow("clg") << false;
        QTest::newRow("cfd") << true;
    }

    void records()
    {
        QFETCH(bool, fd);
        KyCANDriverFactory* factory = KyCANDriverFactory::instance();
        const QList<KyReference<KyCANChannel>> list = fd ? factory->getCanFDChannelList() : factory->getChannelList();
        int index = -1;
        for (int i = 0; i < list.size(); ++i) {
            if (list[i]->getDriver() == m_driver && list[i]->getObjectText() == QLatin1String("Kelo Tetrado Ch2 (1000)"))
                index = i;
        }
        QVERIFY(index >= 0);

        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyReference<KyCANSourceBase> source = kyTestMakeCANSource(list[index].data(), fd, project.data());
        QCOMPARE(source->getDevice(), index);
        project->addDataSource(source.data());

        KyReference<KyCANChannel> peer(m_driver->getChannel(0));
        QVERIFY(peer->open(fd ? KyCANChannel::OpenCanFd : 0));
        QVERIFY(peer->setBusParameters(500000, 80, 1));
        if (fd)
            QVERIFY(peer->setBusParametersFd(2000000, 80, 1));
        QVERIFY(peer->busOn());

        QVERIFY2(kyTestArmAndRecord(project.data()), qPrintable(log.join('\n')));
        QVector<Sent> sent{{0x123, Std, ramp(8)}, {0x18DAF110, Ext, ramp(3, 0x20)}};
        if (fd)
            sent.append({0x7FF, Std | Fd | Brs, ramp(64, 0x40)});
        for (const Sent& s : sent)
            QCOMPARE(peer->write(s.id, reinterpret_cast<const quint8*>(s.data.constData()), quint32(s.data.size()),
                                 s.flags, 100),
                     0);
        // Time for the capture thread to take them off the channel, also on
        // a loaded machine.
        QTest::qWait(1500);
        const QString path = kyTestStopAndGetLogPath(project.data(), source.data());
        QVERIFY(peer->close());
        QVERIFY(path.endsWith(fd ? QLatin1String(".cfd") : QLatin1String(".clg")));

        const QVector<KyTestDriverFrame> frames = kyTestLoggedFrames(path);
        QCOMPARE(frames.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(frames[i].id, sent[i].id);
            QCOMPARE(frames[i].flags, sent[i].flags);
            QCOMPARE(frames[i].data, sent[i].data);
            QVERIFY(frames[i].deviceTime > 0); // the interface's clock, in µs
            QVERIFY(frames[i].time >= 0);      // the project's clock
            if (i > 0) {
                QVERIFY(frames[i].deviceTime >= frames[i - 1].deviceTime);
                QVERIFY(frames[i].time >= frames[i - 1].time);
            }
        }
        project->stop();
        project.reset();
    }
};

QTEST_MAIN(TestKyKeloCANSource)
#include "tst_kykelocansource.moc"
