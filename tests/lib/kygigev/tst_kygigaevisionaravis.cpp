#include "kycvvideocapture.h"
#include "kygigaevisioncamera.h"
#include "kygigaevisiondiscovery.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <opencv2/core.hpp>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// The library against an independent camera: aravis's arv-fake-gv-camera,
// reached across a veth pair between two network namespaces this test makes
// (the camera on 192.0.2.2, this process on 192.0.2.1). The default
// discovery broadcasts on every interface, so the process moves into its own
// namespace first: nothing reaches a real network. Needs root, ip and
// aravis-tools; skipped otherwise.
class tst_KyGigaEVisionAravis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root for network namespaces");
        m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
        m_fakeCamera = QStandardPaths::findExecutable(QStringLiteral("arv-fake-gv-camera-0.8"));
        if (m_ip.isEmpty() || m_fakeCamera.isEmpty())
            QSKIP("needs ip and arv-fake-gv-camera-0.8 (aravis-tools)");

        const QString tag = QString::number(getpid());
        m_hostNs = QStringLiteral("kyarv%1h").arg(tag);
        m_cameraNs = QStringLiteral("kyarv%1c").arg(tag);
        const QString hostIf = QStringLiteral("kyv%1h").arg(tag);
        const QString cameraIf = QStringLiteral("kyv%1c").arg(tag);
        const QList<QStringList> steps = {
            {"netns", "add", m_hostNs},
            {"netns", "add", m_cameraNs},
            {"link", "add", hostIf, "type", "veth", "peer", "name", cameraIf},
            {"link", "set", hostIf, "netns", m_hostNs},
            {"link", "set", cameraIf, "netns", m_cameraNs},
            {"-n", m_hostNs, "addr", "add", "192.0.2.1/24", "broadcast", "192.0.2.255", "dev", hostIf},
            {"-n", m_cameraNs, "addr", "add", "192.0.2.2/24", "broadcast", "192.0.2.255", "dev", cameraIf},
            {"-n", m_hostNs, "link", "set", "lo", "up"},
            {"-n", m_cameraNs, "link", "set", "lo", "up"},
            // No IPv6 link-local address: GVCP is IPv4 only.
            {"-n", m_hostNs, "link", "set", hostIf, "addrgenmode", "none"},
            {"-n", m_cameraNs, "link", "set", cameraIf, "addrgenmode", "none"},
            {"-n", m_hostNs, "link", "set", hostIf, "up"},
            {"-n", m_cameraNs, "link", "set", cameraIf, "up"},
        };
        for (const QStringList& step : steps) {
            if (!ip(step))
                QSKIP(qPrintable(QStringLiteral("network namespaces not available: ip ") + step.join(QLatin1Char(' '))));
        }

        // From here on this thread and the threads it starts live in the
        // host namespace.
        m_originalNs = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int hostNs = ::open(qPrintable(QStringLiteral("/run/netns/") + m_hostNs), O_RDONLY | O_CLOEXEC);
        QVERIFY(hostNs >= 0);
        QCOMPARE(setns(hostNs, CLONE_NEWNET), 0);
        ::close(hostNs);

        QVERIFY(startCamera({}));
    }

    void cleanupTestCase()
    {
        stopCamera();
        if (m_originalNs >= 0) {
            setns(m_originalNs, CLONE_NEWNET);
            ::close(m_originalNs);
        }
        if (!m_hostNs.isEmpty()) {
            ip({"netns", "del", m_hostNs});
            ip({"netns", "del", m_cameraNs});
        }
    }

    // The unmodified broadcast path finds the camera with its bootstrap
    // texts, and its description loads: the first URL register names a
    // 15,975-byte local file, and that many bytes are read.
    void discoveryAndDescription()
    {
        KyReference<KyGigaEVisionDevice> device = discover();
        QVERIFY(device);
        QCOMPARE(device->getVendor(), QStringLiteral("Aravis"));
        QCOMPARE(device->getModel(), QStringLiteral("Fake"));
        QCOMPARE(device->getSerial(), QStringLiteral("GV01"));
        QCOMPARE(device->getDeviceAddress(), QHostAddress(QStringLiteral("192.0.2.2")));

        QVERIFY(device->open());
        QByteArray url;
        QVERIFY(device->readMemory(KyGigaEVisionDevice::FirstUrlRegister, 512, url));
        url.truncate(url.indexOf('\0'));
        const QStringList parts = QString::fromLatin1(url).split(QLatin1Char(';'));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[2].toUInt(nullptr, 16), 15975u);
        device->close();

        s_lines.clear();
        s_previousHandler = qInstallMessageHandler(recordLines);
        s_previousFilter = QLoggingCategory::installFilter(enableGigevDebug);
        const bool loaded = device->setupDevice();
        QLoggingCategory::installFilter(s_previousFilter);
        qInstallMessageHandler(s_previousHandler);
        QVERIFY(loaded);
        QVERIFY2(s_lines.contains(QStringLiteral("Read %1 3e67").arg(parts[1].toUInt(nullptr, 16), 0, 16)),
                 qPrintable(s_lines.join(QLatin1Char('\n'))));

        QVERIFY(device->open());
        qint32 width = 0;
        qint32 height = 0;
        QVERIFY(device->getInteger(QStringLiteral("Width"), width));
        QVERIFY(device->getInteger(QStringLiteral("Height"), height));
        QCOMPARE(width, 512);
        QCOMPARE(height, 512);
        device->close();
        m_description = readDescription(device.data());
        QVERIFY(!m_description.isEmpty());
    }

    void streaming_data()
    {
        QTest::addColumn<int>("lostPerThousand");
        QTest::newRow("clean") << 0;
        QTest::newRow("lossy") << 3; // about two in five frames lose a packet
    }

    // With its description extended by the two stream channel registers,
    // the camera streams 512 x 512 Mono8 frames that arrive as grey BGR
    // images. The fake draws a diagonal ramp, so every delivered frame is
    // constant along each anti-diagonal: a frame assembled from two frames'
    // packets would break that. Under loss, incomplete frames are counted
    // and never delivered.
    void streaming()
    {
        QFETCH(int, lostPerThousand);
        QVERIFY2(!m_description.isEmpty(), "discoveryAndDescription must run first");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString xmlPath = dir.filePath(QStringLiteral("fake-with-stream-channel.xml"));
        QFile xml(xmlPath);
        QVERIFY(xml.open(QIODevice::WriteOnly));
        // Without a terminating zero, should the length the camera names
        // take one in.
        const int zero = m_description.indexOf('\0');
        QByteArray description = (zero < 0 ? m_description : m_description.left(zero)).trimmed();
        const int end = description.lastIndexOf("</RegisterDescription>");
        QVERIFY(end > 0);
        description.insert(end,
                           "<Integer Name=\"GevSCDA\"><pValue>KyGevSCDAReg</pValue></Integer>\n"
                           "<Integer Name=\"GevSCPHostPort\"><pValue>KyGevSCPHostPortReg</pValue></Integer>\n"
                           "<IntReg Name=\"KyGevSCDAReg\"><Address>0x0d18</Address><Length>4</Length>"
                           "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n"
                           "<IntReg Name=\"KyGevSCPHostPortReg\"><Address>0x0d00</Address><Length>4</Length>"
                           "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n");
        xml.write(description);
        xml.close();

        QStringList options = {QStringLiteral("-g"), xmlPath};
        if (lostPerThousand > 0)
            options << QStringLiteral("-r") << QString::number(lostPerThousand);
        QVERIFY(startCamera(options));
        KyReference<KyGigaEVisionDevice> device = discover();
        QVERIFY(device);
        QVERIFY(device->setupDevice());
        QVERIFY(device->open());

        {
            // The capture owns the camera.
            auto* camera = new KyGigaEVisionCamera(device.data());
            KyCVVideoCapture capture(camera);
            QVERIFY(capture.isOpened());
            QVERIFY(capture.start());
            int delivered = 0;
            int attempts = 0;
            while (delivered < 20 && attempts < 200) {
                ++attempts;
                if (!capture.grab())
                    continue;
                cv::Mat image;
                QVERIFY(capture.retrieve(image));
                QCOMPARE(image.type(), CV_8UC3);
                QCOMPARE(image.cols, 512);
                QCOMPARE(image.rows, 512);
                QVERIFY2(isDiagonalRamp(image), qPrintable(QStringLiteral("frame %1 mixes frames").arg(delivered)));
                ++delivered;
            }
            QCOMPARE(delivered, 20);
            if (lostPerThousand > 0)
                QVERIFY(camera->getDroppedFrameCount() > 0);
            else
                QCOMPARE(camera->getDroppedFrameCount(), quint64(0));
            capture.release();
        }
        // The camera's end closes the device.
        QVERIFY(!device->isOpen());
    }

private:
    bool ip(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_ip, arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning().noquote() << "ip" << arguments.join(QLatin1Char(' ')) << ":" << process.readAll().trimmed();
            return false;
        }
        return true;
    }

    bool startCamera(const QStringList& options)
    {
        stopCamera();
        m_camera.setProcessChannelMode(QProcess::ForwardedChannels);
        m_camera.start(m_ip, QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_cameraNs, m_fakeCamera,
                                          QStringLiteral("-i"), QStringLiteral("192.0.2.2")}
                                 + options);
        return m_camera.waitForStarted(5000);
    }

    void stopCamera()
    {
        if (m_camera.state() == QProcess::NotRunning)
            return;
        m_camera.terminate();
        if (!m_camera.waitForFinished(3000)) {
            m_camera.kill();
            m_camera.waitForFinished(3000);
        }
    }

    // Broadcasts until the camera answers (it needs a moment to start).
    KyReference<KyGigaEVisionDevice> discover()
    {
        KyGigaEVisionDiscovery discovery;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QSignalSpy updated(&discovery, &KyGigaEVisionDiscovery::deviceListUpdated);
            discovery.update();
            updated.wait(500);
            const QList<KyReference<KyGigaEVisionDevice>> devices = discovery.getDeviceList();
            if (!devices.isEmpty())
                return devices.first();
        }
        return {};
    }

    // The description as the camera serves it, read by address from its
    // first URL register ("Local:<name>;<address>;<length>", hex).
    static QByteArray readDescription(KyGigaEVisionDevice* device)
    {
        if (!device->open())
            return {};
        QByteArray url;
        QByteArray content;
        if (device->readMemory(KyGigaEVisionDevice::FirstUrlRegister, 512, url)) {
            url.truncate(url.indexOf('\0'));
            const QList<QByteArray> parts = url.split(';');
            if (parts.size() == 3)
                device->readMemory(parts[1].toUInt(nullptr, 16), parts[2].toUInt(nullptr, 16), content);
        }
        device->close();
        return content;
    }

    static bool isDiagonalRamp(const cv::Mat& image)
    {
        bool varies = false;
        for (int y = 0; y + 1 < image.rows; ++y) {
            for (int x = 0; x + 1 < image.cols; ++x) {
                const cv::Vec3b p = image.at<cv::Vec3b>(y, x + 1);
                if (p[0] != p[1] || p[1] != p[2] || p != image.at<cv::Vec3b>(y + 1, x))
                    return false;
                varies = varies || p != image.at<cv::Vec3b>(y, x);
            }
        }
        return varies;
    }

    static void enableGigevDebug(QLoggingCategory* category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrcmp(category->categoryName(), "pelkora.gigev") == 0)
            category->setEnabled(QtDebugMsg, true);
    }

    static void recordLines(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtDebugMsg)
            s_lines << text;
        else if (s_previousHandler)
            s_previousHandler(type, context, text);
    }

    static QStringList s_lines;
    static QtMessageHandler s_previousHandler;
    static QLoggingCategory::CategoryFilter s_previousFilter;

    QString m_ip;
    QString m_fakeCamera;
    QString m_hostNs;
    QString m_cameraNs;
    int m_originalNs = -1;
    QProcess m_camera;
    QByteArray m_description;
};

QStringList tst_KyGigaEVisionAravis::s_lines;
QtMessageHandler tst_KyGigaEVisionAravis::s_previousHandler = nullptr;
QLoggingCategory::CategoryFilter tst_KyGigaEVisionAravis::s_previousFilter = nullptr;

QTEST_MAIN(tst_KyGigaEVisionAravis)
#include "tst_kygigaevisionaravis.moc"
