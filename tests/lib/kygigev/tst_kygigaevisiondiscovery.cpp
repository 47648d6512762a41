#include "kygigaevisiondiscovery.h"
#include "kygigevtestcamera.h"

#include <QtCore/QLoggingCategory>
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
