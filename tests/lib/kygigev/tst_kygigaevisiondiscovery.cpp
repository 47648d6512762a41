#include "kydrivernotices.h"
#include "kygigaevisiondiscovery.h"
#include "kygigevtestcamera.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// Discovery on loopback: the sockets on 127.0.13.1:3956 send the command to
// the camera on 127.0.13.2 instead of broadcasting.
class tst_KyGigaEVisionDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        s_previousFilter = QLoggingCategory::installFilter(enableGigevDebug);
        QVERIFY(m_dir.isValid());
        QVERIFY(m_camera.start());
        QFile file(kyTestSourceDir() + QStringLiteral("/lib/kygigev/features.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString length;
        QVERIFY(m_camera.control(QStringLiteral("load 0x20000 %1 plain").arg(file.fileName()), &length));
        m_goodUrl = QStringLiteral("url Local:cam.xml;20000;%1").arg(QString::number(length.toUInt(), 16));
    }

    void init()
    {
        QVERIFY(m_camera.control(QStringLiteral("mode normal")));
        QVERIFY(m_camera.control(m_goodUrl));
    }

    void identityFromTheAcknowledge_data()
    {
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("mac");
        QTest::newRow("short texts") << "Vendor Model SN1 - 0011223344AB" << "Vendor" << "Model" << "SN1"
                                     << "00:11:22:33:44:ab";
        const QString v32(32, QLatin1Char('V'));
        const QString m32(32, QLatin1Char('M'));
        const QString s16(16, QLatin1Char('S'));
        QTest::newRow("full width, no zero byte")
            << QStringLiteral("%1 %2 %3 %4 ffeeddccbbaa").arg(v32 + QLatin1String("xx"), m32, s16, QString(16, QLatin1Char('U')))
            << v32 << m32 << s16 << "ff:ee:dd:cc:bb:aa";
    }

    void identityFromTheAcknowledge()
    {
        QFETCH(QString, ident);
        QFETCH(QString, vendor);
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, mac);
        QVERIFY(m_camera.control(QStringLiteral("ident ") + ident));
        KyReference<KyGigaEVisionDiscovery> discovery(makeDiscovery());
        QCOMPARE(discovery->getObjectText(), QStringLiteral("GigE vision discovery"));
        QSignalSpy updated(discovery.data(), &KyGigaEVisionDiscovery::deviceListUpdated);
        discovery->update();
        QVERIFY(updated.wait(5000));
        const auto devices = discovery->getDeviceList();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0]->getVendor(), vendor);
        QCOMPARE(devices[0]->getModel(), model);
        QCOMPARE(devices[0]->getSerial(), serial);
        QCOMPARE(devices[0]->getMacAddress(), mac);
        QCOMPARE(devices[0]->getDeviceAddress(), m_camera.cameraAddress());
        QCOMPARE(devices[0]->getLocalAddress(), m_camera.hostAddress());
        QVERIFY(!devices[0]->isOpen());
        QCOMPARE(discovery->getDeviceMathcingMac(mac).data(), devices[0].data());
        QVERIFY(!discovery->getDeviceMathcingMac(mac.toUpper()));
    }

    void oneDevicePerCameraAndBatch()
    {
        QVERIFY(m_camera.control(QStringLiteral("ident Vendor Model SN1 - 0011223344ab")));
        QVERIFY(m_camera.control(QStringLiteral("mode disc_twice")));
        KyReference<KyGigaEVisionDiscovery> discovery(makeDiscovery());
        QSignalSpy updated(discovery.data(), &KyGigaEVisionDiscovery::deviceListUpdated);
        discovery->update();
        QVERIFY(updated.wait(5000));
        QTest::qWait(300);
        discovery->update();
        QTest::qWait(300);
        QCOMPARE(discovery->getDeviceList().size(), 1);
        QCOMPARE(updated.size(), 1);
    }

    void droppedAcknowledges_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("255 bytes") << "disc_short" << "^Unexpected size of received GVCP discovery packet 255$";
        QTest::newRow("other id, a command, 7 bytes") << "disc_foreign" << "^Unexpected size of received GVCP packet 7$";
    }

    void droppedAcknowledges()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QVERIFY(m_camera.control(QStringLiteral("mode ") + mode));
        KyReference<KyGigaEVisionDiscovery> discovery(makeDiscovery());
        QSignalSpy updated(discovery.data(), &KyGigaEVisionDiscovery::deviceListUpdated);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(message));
        discovery->update();
        QVERIFY(!updated.wait(500));
        QVERIFY(discovery->getDeviceList().isEmpty());
    }

    void failedDescriptionRetriedOnTheNextAcknowledge()
    {
        QVERIFY(m_camera.control(QStringLiteral("url http://camera/cam.xml")));
        KyReference<KyGigaEVisionDiscovery> discovery(makeDiscovery());
        QSignalSpy updated(discovery.data(), &KyGigaEVisionDiscovery::deviceListUpdated);
        QTest::ignoreMessage(QtWarningMsg, "ERROR: unsupported GenICAM URL: http://camera/cam.xml");
        discovery->update();
        QVERIFY(!updated.wait(500));
        QVERIFY(discovery->getDeviceList().isEmpty());
        QVERIFY(m_camera.control(m_goodUrl));
        discovery->update();
        QVERIFY(updated.wait(5000));
        QCOMPARE(discovery->getDeviceList().size(), 1);
    }

    // A host that answers the discovery but none of the set-up's commands
    // (each of them waits 4 x 500 ms) holds neither the owning thread nor
    // the discovery's end.
    void setupLeavesTheOwningThreadFree()
    {
        QVERIFY(m_camera.control(QStringLiteral("mode silence")));
        KyReference<KyGigaEVisionDiscovery> discovery(makeDiscovery());
        QSignalSpy updated(discovery.data(), &KyGigaEVisionDiscovery::deviceListUpdated);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&]() {
            longestGap = qMax(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(50);
        discovery->update();
        QTest::qWait(1500);
        // Up to now: a wait that was held ends without another tick.
        longestGap = qMax(longestGap, clock.elapsed() - last);
        QVERIFY2(longestGap < 2000, qPrintable(QString::number(longestGap)));
        QVERIFY(updated.isEmpty());
        QVERIFY(discovery->getDeviceList().isEmpty());

        // Ended while the set-up waits: it is aborted, not waited for.
        QElapsedTimer end;
        end.start();
        discovery = nullptr;
        QVERIFY2(end.elapsed() < 1500, qPrintable(QString::number(end.elapsed())));
    }

    // Hosts that flood the discovery (gigev_flood.py, on 127.13.x.y): with
    // acknowledges nobody asked for, with many answers to one request, or
    // with more cameras than are listed. Each camera's set-up succeeds.
    void floodingHosts_data()
    {
        QTest::addColumn<int>("hosts");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("devices");
        QTest::newRow("acknowledges unasked, one every 2 ms for 1 s") << 1 << "unasked 1" << 0;
        QTest::newRow("one host answering a request every 2 ms for 1 s") << 1 << "answer burst" << 1;
        QTest::newRow("300 hosts answering a request") << 300 << "answer all" << 256;
    }
    void floodingHosts()
    {
        QFETCH(int, hosts);
        QFETCH(QString, command);
        QFETCH(int, devices);
        QProcess flood;
        flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        flood.start(QStringLiteral("/usr/bin/python3"), {kyTestSourceDir() + QStringLiteral("/lib/kygigev/gigev_flood.py"),
                                                         QString::number(hosts), QStringLiteral("127.13.9.1")});
        QVERIFY(flood.waitForStarted(5000));
        auto line = [&flood](const QByteArray& expected, int timeoutMs) {
            QElapsedTimer clock;
            clock.start();
            while (!flood.canReadLine() && clock.elapsed() < timeoutMs)
                flood.waitForReadyRead(100);
            return flood.canReadLine() && flood.readLine().trimmed() == expected;
        };
        QVERIFY(line("ready", 10000));
        KyReference<KyGigaEVisionDiscovery> discovery(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.13.9.1"))}, QHostAddress(QStringLiteral("127.13.0.1"))));
        QSignalSpy updated(discovery.data(), &KyGigaEVisionDiscovery::deviceListUpdated);
        const int boundSaid = KyDriverNotices::instance()->texts().filter(QStringLiteral("GigE vision cameras answered")).size();
        QElapsedTimer clock;
        clock.start();
        flood.write(command.toLatin1() + '\n');
        if (command.startsWith(QLatin1String("answer"))) {
            QVERIFY(line("ok", 5000));
            discovery->update();
            QTRY_COMPARE_WITH_TIMEOUT(discovery->getDeviceList().size(), devices, 60000);
        } else {
            // The flood lasts 1 s; its acknowledges go to the discovery's
            // socket, which the event loop reads meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(flood.canReadLine(), 10000);
            QVERIFY(line("ok", 100));
        }
        const qint64 listedAfter = clock.elapsed();
        // The flood ends 1 s after the request; set-ups still running end
        // well within this.
        QTest::qWait(1500);
        QCOMPARE(discovery->getDeviceList().size(), devices);
        // Devices listed together are announced together: at most one
        // signal per 100 ms.
        if (devices > 0)
            QVERIFY2(updated.size() >= 1 && updated.size() <= 2 + listedAfter / 100,
                     qPrintable(QStringLiteral("%1 signals in %2 ms").arg(updated.size()).arg(listedAfter)));
        else
            QCOMPARE(updated.size(), 0);
        // The bound is said once, in the console.
        const int said = KyDriverNotices::instance()->texts().filter(QStringLiteral("GigE vision cameras answered")).size();
        QCOMPARE(said - boundSaid, devices == 256 ? 1 : 0);
        discovery = nullptr;
        flood.closeWriteChannel();
        flood.kill();
        flood.waitForFinished(5000);
    }

    // A camera whose description is refused says why in the console, once
    // per camera however often it answers.
    void refusedCameraSaysWhyOnce()
    {
        QTemporaryDir dir;
        QFile xml(dir.filePath(QStringLiteral("deep.xml")));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<RegisterDescription>" + QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300)
                  + "</RegisterDescription>");
        xml.close();
        QString length;
        QVERIFY(m_camera.control(QStringLiteral("load 0x40000 %1 plain").arg(xml.fileName()), &length));
        QVERIFY(m_camera.control(QStringLiteral("url Local:deep.xml;40000;%1").arg(QString::number(length.toUInt(), 16))));
        const QStringList before = KyDriverNotices::instance()->texts();
        KyReference<KyGigaEVisionDiscovery> discovery(makeDiscovery());
        const auto said = [&before] {
            QStringList lines = KyDriverNotices::instance()->texts().mid(before.size());
            return lines.filter(QStringLiteral("is not listed"));
        };
        for (const QString& mac : {QStringLiteral("0011223344a1"), QStringLiteral("0011223344a2")}) {
            QVERIFY(m_camera.control(QStringLiteral("ident Vendor Model SN7 - ") + mac));
            for (int answer = 0; answer < 3; ++answer) {
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ERROR failed to parse GenICAM XML")));
                discovery->update();
                QTest::qWait(300);
            }
        }
        QVERIFY(discovery->getDeviceList().isEmpty());
        const QStringList lines = said();
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(QRegularExpression(QStringLiteral("^ERROR: GigE vision camera Vendor Model SN7 \\(00:11:22:33:44:a%1, "
                                                       "127\\.0\\.13\\.2\\) is not listed: ERROR failed to parse GenICAM "
                                                       "XML Local:deep\\.xml  at line: \\d+ , column \\d+ : elements are "
                                                       "nested more than 256 levels deep$")
                                            .arg(i + 1))
                         .match(lines[i])
                         .hasMatch(),
                     qPrintable(lines[i]));
    }

private:
    KyGigaEVisionDiscovery* makeDiscovery()
    {
        return new KyGigaEVisionDiscovery({m_camera.hostAddress()}, m_camera.cameraAddress());
    }

    static void enableGigevDebug(QLoggingCategory* category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrcmp(category->categoryName(), "pelkora.gigev") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static QLoggingCategory::CategoryFilter s_previousFilter;

    QTemporaryDir m_dir;
    QString m_goodUrl;
    KyGigevTestCamera m_camera{13};
};

QLoggingCategory::CategoryFilter tst_KyGigaEVisionDiscovery::s_previousFilter = nullptr;

QTEST_GUILESS_MAIN(tst_KyGigaEVisionDiscovery)
#include "tst_kygigaevisiondiscovery.moc"
