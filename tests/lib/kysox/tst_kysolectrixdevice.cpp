// Discovery and ports of SX proFRAME cards over the simulated kit.
#include "kysolectrixdiscovery.h"
#include "kytestsxpf.h"
#include "kytestchildrun.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class tst_KySolectrixDevice : public QObject
{
    Q_OBJECT
private:
    KyTestSxpf fake;
    // Firmware 3.3.1 built 2018-06-27, 31 slots of 8 MiB, bandwidth 8.
    int addCard(uint32_t capabilities = 1)
    {
        return fake.fake_sxpf_add_card(8388608, 2018 | (6 << 16) | (27 << 24), (3u << 24) | (3 << 16) | 1,
            capabilities, 31, 8);
    }

private slots:
    void initTestCase()
    {
        if (KyTestChildRun::isChild())
            return; // only notInstalledChild runs
        QVERIFY(fake.load());
    }
    void init()
    {
        if (!KyTestChildRun::isChild())
            fake.fake_sxpf_reset();
    }

    void notInstalled_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "/nonexistent/libsxpf.so" << "No such file";
        QTest::newRow("no kit entry points") << "libz.so.1" << "sxpf_get_num_cards";
    }
    void notInstalled()
    {
        QFETCH(QString, library);
        QFETCH(QString, reason);
        int exitCode = 0;
        const QString out = KyTestChildRun::run(QStringLiteral("notInstalledChild"),
            {{QStringLiteral("PELKORA_SXPF_LIBRARY"), library}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("SX proFRAME client kit not loaded")), 1);
        QVERIFY2(out.contains(reason), qPrintable(out));
    }
    void notInstalledChild()
    {
        if (!KyTestChildRun::isChild())
            QSKIP("runs in the child process of notInstalled");
        KySolectrixDiscovery discovery;
        discovery.update();
        discovery.update();
        QVERIFY(discovery.getDeviceList().isEmpty());
        KySolectrixDevice device(0, 0, 1, 0, 0, 0, 31, 8, -1, -1, "d");
        QVERIFY(!device.open());
        QCOMPARE(device.getLastErrorText(), QStringLiteral("Failed to open SXPF capture card, index: 0"));
        QStringList log;
        QVERIFY(!device.executeINIFile("x.ini", 0, [&log](QString line) { log << line; }));
        QCOMPARE(log.size(), 1);
    }

    void noCard()
    {
        KySolectrixDiscovery discovery;
        discovery.update();
        QVERIFY(discovery.getDeviceList().isEmpty());
        QVERIFY(!discovery.hasPlaybackDevices());
        QVERIFY(discovery.getDeviceAtIndex(0).isNull());
    }

    void descriptions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("no adapter") << -1 << -1 << "SX ProFrame C0.2 - 3.3.1" << "";
        QTest::newRow("MAX96705") << 16 << 5 << "SX ProFrame C0.2 - 3.3.1 MAX96705/MAX96706 v5" << "MAX96705/MAX96706";
        QTest::newRow("TI953/TI960") << 6 << 0 << "SX ProFrame C0.2 - 3.3.1 TI953/TI960 v0" << "TI953/TI960";
        QTest::newRow("type 13") << 13 << -1 << "SX ProFrame C0.2 - 3.3.1 Customer-specific" << "Customer-specific";
        QTest::newRow("type 40") << 40 << 2 << "SX ProFrame C0.2 - 3.3.1 t-40 v2" << "unknown";
        QTest::newRow("version only") << -1 << 3 << "SX ProFrame C0.2 - 3.3.1 v3" << "";
    }
    void descriptions()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(QString, text);
        QFETCH(QString, typeName);
        addCard();
        fake.fake_sxpf_set_adapter(0, 2, type, version);
        KySolectrixDiscovery discovery;
        discovery.update();
        QCOMPARE(discovery.getDeviceList().size(), 4);
        auto device = discovery.getDeviceAtIndex(2);
        QCOMPARE(device->getDescription(), text);
        QCOMPARE(device->getAdapterTypeName(), typeName);
        QCOMPARE(device->getAdapterType(), type);
        QCOMPARE(device->getAdapterVersion(), version);
        QCOMPARE(discovery.getDeviceAtIndex(1)->getDescription(), QStringLiteral("SX ProFrame C0.1 - 3.3.1"));
        QCOMPARE(fake.fake_sxpf_register_writes(0), 4);
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
    }

    void cardsInOrderFailingCardsLeftOut()
    {
        addCard(1);
        addCard(3); // fails to open
        addCard(3); // properties fail
        addCard(2);
        fake.fake_sxpf_fail_open(1, 1);
        fake.fake_sxpf_fail_properties(2, 1);
        KySolectrixDiscovery discovery;
        discovery.update();
        const auto list = discovery.getDeviceList();
        QCOMPARE(list.size(), 8);
        QCOMPARE(list[3]->getCardIndex(), 0);
        QCOMPARE(list[3]->getAdapaterIndex(), 3);
        QCOMPARE(list[4]->getCardIndex(), 3);
        QCOMPARE(list[4]->getDescription(), QStringLiteral("SX ProFrame C3.0 - 3.3.1"));
        QVERIFY(list[0]->isRecordCapable() && !list[0]->isPlaybackCapable());
        QVERIFY(!list[4]->isRecordCapable() && list[4]->isPlaybackCapable());
        QVERIFY(discovery.hasPlaybackDevices());
        QCOMPARE(list[0]->getSpeedInMb(), 1600);
        QCOMPARE(list[0]->getBufferSize(), 8388608);
        QCOMPARE(list[0]->getNumberOfBUffers(), 31);
        QCOMPARE(list[0]->getFWDate(), 2018 | (6 << 16) | (27 << 24));
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
        // A device held stays valid when the list is rebuilt.
        KyReference<KySolectrixDevice> held = list[5];
        fake.fake_sxpf_reset();
        discovery.update();
        QVERIFY(discovery.getDeviceList().isEmpty());
        QVERIFY(!discovery.hasPlaybackDevices());
        QCOMPARE(held->getAdapaterIndex(), 1);
    }

    void openStartStop()
    {
        addCard();
        KySolectrixDevice device(0, 2, 1, 0, 0, 8388608, 31, 8, -1, -1, "d");
        KySolectrixDevice missing(5, 0, 1, 0, 0, 0, 0, 0, -1, -1, "m");
        QVERIFY(!missing.open());
        QCOMPARE(missing.getLastErrorText(), QStringLiteral("Failed to open SXPF capture card, index: 5"));
        QVERIFY(device.open());
        QVERIFY(device.isOpen());
        QVERIFY(device.getSXPFHandle() != 0);
        QVERIFY(!device.startPlayback()); // record-only card
        QCOMPARE(device.getLastErrorText(), QStringLiteral("Failed to start playback SXPF stream, index: 0"));
        QVERIFY(device.startRecord());
        QCOMPARE(fake.fake_sxpf_stream_mask(0), 16u);
        KySolectrixDevice copy(device); // the same port
        copy.stop();
        QCOMPARE(fake.fake_sxpf_stream_mask(0), 0u);
        device.close();
        QVERIFY(!copy.isOpen());
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
        device.close();
    }

    void events()
    {
        addCard();
        KySolectrixDevice device(0, 0, 1, 0, 0, 8388608, 31, 8, -1, -1, "d");
        QVERIFY(device.open());
        QVERIFY(device.startRecord());
        // Nothing queued: the wait times out after 5 ms; 999 µs is 0 ms, so
        // 100 such waits return at once (as 1 ms each they would take 100 ms
        // at least; the bound leaves room for a loaded machine).
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!device.waitForEvent(5000));
        QVERIFY(timer.elapsed() >= 4);
        timer.restart();
        for (int i = 0; i < 100; ++i)
            QVERIFY(!device.waitForEvent(999));
        QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));

        fake.fake_sxpf_push_event(0, 5, 0);
        fake.fake_sxpf_push_event(0, 3, 0x1F);
        fake.fake_sxpf_push_event(0, 1, 7u << 24);
        QVERIFY(device.waitForEvent(100000));
        int datum = 0;
        QVERIFY(device.getNextNextFrame(datum));
        QCOMPARE(datum, 7 << 24);
        QCOMPARE(device.getLastErrorText(), QStringLiteral("SXPF: Capture error, code: 1f"));
        QVERIFY(!device.getNextNextFrame(datum));

        // 21 queued frames come as 20 and then 1.
        for (int i = 0; i < 21; ++i)
            fake.fake_sxpf_push_event(0, 1, uint32_t(i) << 24);
        QVERIFY(device.waitForEvent(100000));
        int frames = 0;
        while (device.getNextNextFrame(datum))
            ++frames;
        QCOMPARE(frames, 20);
        QVERIFY(device.waitForEvent(100000));
        QVERIFY(device.getNextNextFrame(datum));
        QCOMPARE(datum >> 24, 20);

        fake.fake_sxpf_fail_events(0, 1);
        QVERIFY(!device.waitForEvent(100000));
        QCOMPARE(device.getLastErrorText(), QStringLiteral("Failed reading  SXPF event, card index: 0"));
        device.close();
    }

    void clockAndPixelClock_data()
    {
        QTest::addColumn<quint64>("ticks");
        QTest::addColumn<qint64>("us");
        QTest::newRow("1 s") << quint64(40000000) << qint64(1000000);
        QTest::newRow("1.3 s") << quint64(52000000) << qint64(1300000);
        QTest::newRow("39 ticks") << quint64(39) << qint64(0);
        QTest::newRow("past 32 bits") << quint64(0x100000000ull) << qint64(107374182);
    }
    void clockAndPixelClock()
    {
        QFETCH(quint64, ticks);
        QFETCH(qint64, us);
        addCard();
        KySolectrixDevice device(0, 1, 1, 0, 0, 0, 31, 8, -1, -1, "d");
        QVERIFY(device.open());
        fake.fake_sxpf_set_ticks(0, ticks);
        QCOMPARE(device.getTimeInUs(), us);
        fake.fake_sxpf_set_ticks(0, 40000000ull * 3600 * 24 * 30);
        QCOMPARE(device.getTimeInUs(), qint64(1000000ll * 3600 * 24 * 30));
        fake.fake_sxpf_fail_time(0, 1);
        QCOMPARE(device.getTimeInUs(), qint64(-1));
        QCOMPARE(device.getLastErrorText(), QStringLiteral("Failed to get time from SXPF card, index: 0"));
        QVERIFY(device.setChannelPixelClock(74250000));
        QCOMPARE(fake.fake_sxpf_pixel_clock(0, 1), 74250000.0);
        QVERIFY(device.setChannelPixelClock(10000000));
        QVERIFY(device.setChannelPixelClock(160000000));
        QVERIFY(!device.setChannelPixelClock(170000000));
        QCOMPARE(device.getLastErrorText(), QStringLiteral("Failed to set Pixel-Clock, card index: 0"));
        device.close();
    }

    void iniFiles_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("event");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("lines");
        const QString good = "#! sxproframe-init-sequence version=1.0\n[aliases]\ncam = 0x80\n[event-list]\n0 = init\n1 = start\n1 = gain\n";
        QTest::newRow("event 1") << good << 1 << true
                                 << QStringList{"port 3: sent sequence start", "port 3: sent sequence gain"};
        QTest::newRow("event 0") << good << 0 << true << QStringList{"port 3: sent sequence init"};
        QTest::newRow("no such event") << good << 9 << false
                                       << QStringList{"no sequence for this event", "Failed send INI sequence to device"};
        QTest::newRow("broken") << "[event-list]\n0 = init\n" << 0 << false << QStringList{"Failed to load INI file"};
        QTest::newRow("missing") << QString() << 0 << false << QStringList{"Failed to load INI file"};
    }
    void iniFiles()
    {
        QFETCH(QString, content);
        QFETCH(int, event);
        QFETCH(bool, ok);
        QFETCH(QStringList, lines);
        addCard();
        QTemporaryDir dir;
        const QString path = dir.filePath("init sequence ü.ini");
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.toUtf8());
        }
        KySolectrixDevice device(0, 3, 1, 0, 0, 0, 31, 8, -1, -1, "d");
        QStringList log;
        QCOMPARE(device.executeINIFile(path, event, [&log](QString line) { log << line; }), ok);
        for (int i = log.size() - 1; i >= 0; --i)
            if (log[i].startsWith("compiled ") || log[i].startsWith("cannot compile "))
                log.removeAt(i);
        QCOMPARE(log, lines);
        QVERIFY(!device.isOpen());
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
    }

    void iniFileOnMissingCard()
    {
        KySolectrixDevice device(0, 0, 1, 0, 0, 0, 31, 8, -1, -1, "d");
        QStringList log;
        QVERIFY(!device.executeINIFile("x.ini", 0, [&log](QString line) { log << line; }));
        QCOMPARE(log, QStringList{"Failed to open SXPF capture card, index: 0"});
    }
};

QTEST_GUILESS_MAIN(tst_KySolectrixDevice)
#include "tst_kysolectrixdevice.moc"
