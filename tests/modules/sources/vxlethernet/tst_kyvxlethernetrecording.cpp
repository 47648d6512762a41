#include <QtTest/QtTest>

#include "kyethernetsource.h"
#include "kyethernettestlog.h"
#include "kyexporter.h"
#include "kyplaybacktimer.h"
#include "kysession.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestsourcedialog.h"
#include "vxlethernetfake.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>

// End to end: a user adds a "Vector XL Ethernet device" source from the
// add-source menu (its dialog answered offscreen), records frames the
// simulated XL library's channel receives, replays the session and exports
// the log to PCAP, which tshark reads back with the frames' bytes and times.

class TestKyVXLEthernetRecording : public QObject
{
    Q_OBJECT

    VxlEthernetFake m_fake;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fake.load(), "simulated XL library or its control calls missing");
        KySourceFactory::instance()->loadPlugins();
        QVERIFY2(KySourceFactory::instance()->getDescriptorByName(QStringLiteral("vector-xl-ethernet-device")),
                 "kyleth not in plugins/source");
        m_fake.reset();
    }

    void recordReplayAndExport()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.filePath("project")));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        const KyReference<KyEthernetSource> source = kyTestCreateSource<KyEthernetSource>(
            project.data(), "vector-xl-ethernet-device", [](QDialog* d) {
                d->findChild<QComboBox*>("ethernetDeviceComboBox")->setCurrentIndex(1);
                return int(QDialog::Accepted);
            });
        QVERIFY(source);
        project->addDataSource(source.data());

        QVERIFY2(kyTestArmAndRecord(project.data()), qPrintable(log.join('\n')));
        QList<QByteArray> sent;
        for (int i = 0; i < 5; ++i) {
            sent << vxlTestFrame(i == 2 ? 1514 : 60 + 100 * i, i);
            QCOMPARE(m_fake.inject(3, sent.last()), 1ll);
            QTest::qWait(30);
        }
        QVERIFY(QTest::qWaitFor([this] { return m_fake.ethPending() == 0; }, 3000));
        QTest::qWait(300);
        const QString path = kyTestStopAndGetLogPath(project.data(), source.data());
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        QVERIFY(path.endsWith(QLatin1String(".etg")));

        KyEthernetTestLog recorded;
        QVERIFY(recorded.read(path));
        QCOMPARE(recorded.magic, 0xEBEDBADFCA1CA1CBull);
        QCOMPARE(recorded.frames.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(recorded.frames.at(i)->data(), sent.at(i));
            QCOMPARE(recorded.frames.at(i)->getPacketLength(), sent.at(i).size());
            if (i > 0) {
                // Both times follow the library's stamps, 30 ms apart or more.
                const qint64 hwGap = recorded.frames.at(i)->getHardwareTime() - recorded.frames.at(i - 1)->getHardwareTime();
                const qint64 gap = recorded.frames.at(i)->getTimeStampInUs() - recorded.frames.at(i - 1)->getTimeStampInUs();
                QVERIFY2(hwGap >= 30000, qPrintable(QString::number(hwGap)));
                QVERIFY(qAbs(gap - hwGap) <= 1);
            }
        }

        // Replayed from the session as recorded.
        KySession* session = project->getCurrentSession();
        const KyReference<KyLogDataFile> file = kyTestLogFile(session, source.data());
        QVERIFY(file);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(source->seekToPosition(file.data(), 0));
        source->waitForIdle();
        KyReference<KyPlaybackTimer> playback(new KyPlaybackTimer);
        playback->setTimeOffsetInUs(0);
        QVERIFY(source->play(KyDataSource::NormalPlayback, playback.data(), file.data()));
        const QList<KyReference<KyEthernetFrameData>> replayed = vxlTake(listener, sent.size(), 8000);
        source->stop();
        source->waitForIdle();
        source->releaseDataQueue(listener);
        QCOMPARE(replayed.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(replayed.at(i)->data(), sent.at(i));
            QCOMPARE(replayed.at(i)->getHardwareTime(), recorded.frames.at(i)->getHardwareTime());
        }

        // The PCAP export, read by tshark: the bytes, and times at the
        // session's start plus each frame's time.
        KyExporter* exporter = nullptr;
        for (const KyReference<KyExporter>& e : source->exporters()) {
            if (e->getObjectText() == QLatin1String("Export to PCAP"))
                exporter = e.data();
        }
        QVERIFY(exporter);
        const QString exported = dir.filePath(QStringLiteral("xl.pcap"));
        {
            KyTestDialogRunner runner;
            runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
            exporter->exportLogFile(file.data(), exported);
        }
        const QByteArray json = kyTestRun(QStringLiteral("tshark"), {"-r", exported, "-T", "json", "-x"});
        const QJsonArray packets = QJsonDocument::fromJson(json).array();
        QCOMPARE(packets.size(), sent.size());
        const qint64 startUs = session->getStartDateTime().toSecsSinceEpoch() * 1000000 + session->getStartDateTimeUSecs();
        for (int i = 0; i < sent.size(); ++i) {
            const QJsonObject layers = packets.at(i).toObject().value("_source").toObject().value("layers").toObject();
            const QJsonObject frame = layers.value("frame").toObject();
            QCOMPARE(layers.value("frame_raw").toArray().first().toString(), QString::fromLatin1(sent.at(i).toHex()));
            QCOMPARE(frame.value("frame.len").toString(), QString::number(sent.at(i).size()));
            const QStringList epoch = frame.value("frame.time_epoch").toString().split('.');
            QCOMPARE(epoch.size(), 2);
            const qint64 us = epoch.at(0).toLongLong() * 1000000 + epoch.at(1).left(6).toLongLong();
            QCOMPARE(us, startUs + recorded.frames.at(i)->getTimeStampInUs());
        }
        project->stop();
        project->removeDataSource(source.data());
    }
};

QTEST_MAIN(TestKyVXLEthernetRecording)
#include "tst_kyvxlethernetrecording.moc"
