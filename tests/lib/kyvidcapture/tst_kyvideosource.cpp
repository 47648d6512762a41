// KyVideoSource: settings with their clamps and index mappings, texts,
// device entries and keys, the device list, claims after loading and after
// a device change, unplugging, resolution lists, the project element and
// the network password kept out of files and logs. Local cameras come from
// a test back end whose indices open a capture reporting set resolutions;
// frame-grabber ports from the simulated kit. Main thread.
#include "kycredentialstore.h"
#include "kydeviceeventsource.h"
#include "kygigevtestcamera.h"
#include "kygigaevisiondiscovery.h"
#include "kyhalmanager.h"
#include "kylocalcamerabackend.h"
#include "kypropertydescriptor.h"
#include "kysolectrixdiscovery.h"
#include "kytestproject.h"
#include "kytestdialogrunner.h"
#include "kytestsxpf.h"
#include "kyv4l2camerabackend.h"
#include "kysolectrixsettings.h"
#include "kyvideosource.h"

#include "capturebackend.h"
#include "localcaptureopeners.h"
#include "videocapture.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// A local camera's capture that only reports its resolutions.
class ResolutionCapture : public kyvio::CaptureBackend
{
public:
    explicit ResolutionCapture(std::vector<cv::Size> sizes) : m_sizes(std::move(sizes)) {}
    bool grab() override { return false; }
    bool retrieve(cv::OutputArray, int) override { return false; }
    bool set(int, double) override { return false; }
    double get(int) const override { return 0; }
    bool getResolutionList(std::vector<cv::Size>& sizes, int& count) override
    {
        sizes = m_sizes;
        count = int(sizes.size());
        return !sizes.empty();
    }

private:
    std::vector<cv::Size> m_sizes;
};

// Cameras listed by the test; a camera with resolutions opens (local index
// 100 + its number), one without does not.
class TestCameras : public KyLocalCameraBackend
{
public:
    struct Camera
    {
        QString entry;
        std::vector<cv::Size> sizes;
    };
    QList<Camera> list;

    QList<KyLocalCamera> cameras() override
    {
        QList<KyLocalCamera> result;
        for (int i = 0; i < list.size(); ++i)
            result << KyLocalCamera{list.at(i).entry, 100 + i};
        return result;
    }

    void set(const QList<Camera>& cameras)
    {
        for (int i = 0; i < 8; ++i)
            kyvio::LocalCaptureOpeners::unclaim(100 + i);
        list = cameras;
        for (int i = 0; i < list.size(); ++i) {
            const std::vector<cv::Size> sizes = list.at(i).sizes;
            if (!sizes.empty())
                kyvio::LocalCaptureOpeners::claim(100 + i, [sizes](int) { return new ResolutionCapture(sizes); });
        }
        QStringList fresh;
        KyVideoSource::enumerateVideoDevices(fresh, true);
    }
};

const QString CamA = QStringLiteral("V4L[dev-id:usb-Acme_Cam_A-video-index0] Acme Cam A");
const QString CamB = QStringLiteral("V4L[dev-id:usb-Acme_Cam_B-video-index0] Acme Cam B");
const QString CamC = QStringLiteral("V4L[dev-id:pci-0000:00:14.0-usb-0:3] Cam C");

const std::vector<cv::Size> HD{{1280, 720}, {640, 480}};

// Longer than the enumeration cache lives, ms.
constexpr int EnumerationCacheWaitMs = 120;

QStringList messagesOf(KyComponent* c, std::function<void()> run)
{
    QStringList lines;
    QObject::connect(c, &KyComponent::newLogMessage, c, [&](const QString& m) { lines << m; });
    run();
    QObject::disconnect(c, &KyComponent::newLogMessage, c, nullptr);
    return lines;
}

} // namespace

class TestKyVideoSource : public QObject
{
    Q_OBJECT

    TestCameras m_cameras;
    KyTestSxpf m_sxpf;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;

    KyReference<KyVideoSource> loaded(const QDomElement& element, KyProject* project)
    {
        KyReference<KyVideoSource> s(new KyVideoSource(0, QString()));
        QDomElement e = element;
        s->load(project, e);
        return s;
    }

    static QDomElement element(QDomDocument& doc, const QMap<QString, QString>& attributes)
    {
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        e.setAttribute(QStringLiteral("type"), QStringLiteral("video-stream"));
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            e.setAttribute(it.key(), it.value());
        return e;
    }

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        // No broadcasts from a test: the shared GigE Vision discovery asks
        // a loopback address where no camera answers.
        QVERIFY(setGigaEVisionDiscoveryInstance(
            new KyGigaEVisionDiscovery({QHostAddress(QStringLiteral("127.0.73.1"))},
                                       QHostAddress(QStringLiteral("127.0.73.2")))));
        QVERIFY(m_sxpf.load());
        m_sxpf.fake_sxpf_reset();
        KyLocalCameraBackend::setCurrent(&m_cameras);
        KyHALManager::instance()->setEventSource(new KyDeviceEventSource);
    }
    void cleanupTestCase() { KyLocalCameraBackend::setCurrent(nullptr); }
    void init()
    {
        m_sxpf.fake_sxpf_reset();
        getSolectrixDiscoveryInstance()->update();
        m_cameras.set({{CamA, HD}, {CamB, HD}, {CamC, HD}});
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    void propertiesAndDescriptors()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QStringLiteral("Video playback only")));
        const QMetaObject* mo = s->metaObject();
        QStringList names;
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
            names << QLatin1String(mo->property(i).name());
        QCOMPARE(names.size(), 42);
        QCOMPARE(names.first(), QStringLiteral("device"));
        QCOMPARE(names.at(13), QStringLiteral("videoResolution"));
        QCOMPARE(names.at(28), QStringLiteral("h264Preset"));
        QCOMPARE(names.last(), QStringLiteral("commentText"));

        const QStringList labels{"Display name", "Short name", "Video device", "Lock configuration", "Device ID",
                                 "Network URL", "Force TCP", "Rotation", "Flip", "Resolution", "Frame rate (fps)",
                                 "Sync delay (ms)", "Encoder", "Bitrate", "CRf (quality)", "GOP size", "H264 preset",
                                 "H264 tune", "Use NVidia encoder", "VP8 Deadline", "CPU usage %", "Comment"};
        const int first = s->getPropertyCount() - labels.size();
        QStringList got;
        for (int i = first; i < s->getPropertyCount(); ++i)
            got << s->getPropertyDescriptor(i)->getDisplayName();
        QCOMPARE(got, labels);
        QCOMPARE(s->getPropertyDescriptor(first + 3)->getType(), KyPropertyDescriptor::PushButton);
        QCOMPARE(s->getPropertyDescriptor(first + 4)->getType(), KyPropertyDescriptor::Label);
        QCOMPARE(s->getPropertyDescriptor(first + 21)->getType(), KyPropertyDescriptor::TextEdit);

        // Spin-box limits: sync delay, CRF, GOP size, CPU usage.
        const QList<QList<int>> limits{{11, -5000, 5000, 1}, {14, 0, 63, 1}, {15, 1, 1000, 1}, {20, 5, 100, 10}};
        for (const QList<int>& l : limits) {
            std::unique_ptr<QWidget> w(s->getPropertyDescriptor(first + l[0])->createAccessorWidget());
            auto* spin = qobject_cast<QSpinBox*>(w.get());
            QVERIFY(spin);
            QCOMPARE(QList<int>({spin->minimum(), spin->maximum(), spin->singleStep()}), l.mid(1));
        }
        QCOMPARE(s->getIcon().isNull(), QIcon(QStringLiteral(":/icons/session/camera.png")).isNull());
        QCOMPARE(s->getType(), QStringLiteral("video-stream"));
        QCOMPARE(s->getScriptParameters(), QStringLiteral("(time,frame_number,width,height)"));
    }

    // property, value set, value read back, and the stored value.
    void settings_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("stored");
        QTest::newRow("crf above") << "crf" << 100 << 63 << "63";
        QTest::newRow("crf below") << "crf" << -5 << 0 << "0";
        QTest::newRow("cpu above") << "vp8CPUUsage" << 250 << 100 << "100";
        QTest::newRow("gop 0 ignored") << "h264GOPSize" << 0 << 100 << "100";
        QTest::newRow("gop 1001 ignored") << "h264GOPSize" << 1001 << 100 << "100";
        QTest::newRow("gop 1000") << "h264GOPSize" << 1000 << 1000 << "1000";
        QTest::newRow("preset 2") << "h264Preset" << 2 << 2 << "veryfast";
        QTest::newRow("preset 9") << "h264Preset" << 9 << 2 << "veryfast";
        QTest::newRow("preset 7") << "h264Preset" << 7 << 7 << "slower";
        QTest::newRow("tune 9 unchanged") << "h264Tune" << 9 << 3 << "grain";
        QTest::newRow("tune 0 clears") << "h264Tune" << 0 << 0 << "";
        QTest::newRow("tune 8") << "h264Tune" << 8 << 8 << "zerolatency";
        QTest::newRow("deadline best") << "vp8DeadlineMode" << 2 << 2 << "0";
        QTest::newRow("deadline good") << "vp8DeadlineMode" << 1 << 1 << "1000000";
        QTest::newRow("deadline other") << "vp8DeadlineMode" << 7 << 0 << "1";
        QTest::newRow("bitrate 12") << "encoderBitrate" << 12 << 12 << "4000000";
        QTest::newRow("bitrate 13") << "encoderBitrate" << 13 << 0 << "0";
        QTest::newRow("encoder 7") << "videoEncoder" << 7 << 0 << "0";
        QTest::newRow("fps index 6") << "frameRate" << 6 << 6 << "60";
        QTest::newRow("fps index 9") << "frameRate" << 9 << 3 << "25";
        QTest::newRow("rotation 3") << "videoRotation" << 3 << 3 << "3";
        QTest::newRow("rotation 4") << "videoRotation" << 4 << 0 << "0";
        QTest::newRow("flip -1") << "videoFlip" << -1 << 0 << "0";
    }
    void settings()
    {
        QFETCH(QString, property);
        QFETCH(int, value);
        QFETCH(int, read);
        QFETCH(QString, stored);
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QStringLiteral("Video playback only")));
        s->setH264TuneIndex(3);
        s->setVideoRotation(2);
        s->setVideoFlip(1);
        s->setEncoderBitrateIndex(3);
        s->setVideoEncoder(2);
        QVERIFY(s->setProperty(property.toLatin1(), value));
        QCOMPARE(s->property(property.toLatin1()).toInt(), read);
        const KyVideoEncoderSettings e = s->getEncoderSettings();
        const QMap<QString, QString> values{{"crf", QString::number(e.crf)},
                                            {"vp8CPUUsage", QString::number(e.vp8CPUUsage)},
                                            {"h264GOPSize", QString::number(e.gopSize)},
                                            {"h264Preset", e.preset},
                                            {"h264Tune", e.tune},
                                            {"vp8DeadlineMode", QString::number(e.vp8Deadline)},
                                            {"encoderBitrate", QString::number(e.bitRate)},
                                            {"videoEncoder", QString::number(e.encoder)},
                                            {"frameRate", QString::number(s->getFrameRate())},
                                            {"videoRotation", QString::number(s->getVideoRotation())},
                                            {"videoFlip", QString::number(s->getVideoFlip())}};
        QCOMPARE(values.value(property), stored);
    }

    void visibilityPerEncoder_data()
    {
        QTest::addColumn<int>("encoder");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("mpeg4") << 0 << QStringList{"encoderBitrateVisible"};
        QTest::newRow("h264") << 1
                              << QStringList{"encoderBitrateVisible", "crfVisible", "h264GOPSizeVisible",
                                             "h264PresetVisible", "h264UseNVidiaEncoderVisible", "h264TuneVisible"};
        QTest::newRow("vp8") << 2
                             << QStringList{"encoderBitrateVisible", "crfVisible", "vp8DeadlineModeVisible",
                                            "vp8CPUUsageVisible"};
        QTest::newRow("raw") << 3 << QStringList{};
    }
    void visibilityPerEncoder()
    {
        QFETCH(int, encoder);
        QFETCH(QStringList, visible);
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QString()));
        QStringList notified;
        connect(s.data(), &KyComponent::propertyChanged, this, [&](const QString& p) { notified << p; });
        s->setVideoEncoder(encoder);
        QStringList shown;
        for (const char* p : {"encoderBitrateVisible", "crfVisible", "h264GOPSizeVisible", "h264PresetVisible",
                              "h264UseNVidiaEncoderVisible", "h264TuneVisible", "vp8DeadlineModeVisible",
                              "vp8CPUUsageVisible"})
            if (s->property(p).toBool())
                shown << QLatin1String(p);
        QCOMPARE(shown, visible);
        QVERIFY(notified.contains(QStringLiteral("crf")) && notified.contains(QStringLiteral("encoderBitrate")));
    }

    void shortNameValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("letters digits") << "AB12" << true;
        QTest::newRow("underscore first") << "_A_9" << true;
        QTest::newRow("lower case") << "Ab12" << false;
        QTest::newRow("fifth character") << "ABCDE" << false;
        QTest::newRow("digit first") << "1ABC" << false;
    }
    void shortNameValidator()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QString()));
        KyReference<KyPropertyDescriptor> p = s->getPropertyDescriptor(s->getPropertyCount() - 21);
        QCOMPARE(p->getObjectText(), QStringLiteral("shortDisplayText"));
        std::unique_ptr<QWidget> w(p->createAccessorWidget());
        auto* edit = qobject_cast<QLineEdit*>(w.get());
        QVERIFY(edit && edit->validator());
        int pos = 0;
        QCOMPARE(edit->validator()->validate(text, pos) == QValidator::Acceptable, accepted);
    }

    void texts_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("objectText");
        QTest::addColumn<QString>("displayText");
        QTest::newRow("network") << -2 << "rtsp://cam.local:554/s" << "" << "" << "Video @ cam.local - Video @"
                                 << "Video @";
        QTest::newRow("network named") << -2 << "rtsp://cam.local/s" << "Front" << "" << "Front - Video @"
                                       << "Video @";
        QTest::newRow("no host") << -2 << "rtsp://" << "" << "" << "Video @ <unknown> - Video @" << "Video @";
        QTest::newRow("playback") << -1 << "Video playback only" << "" << "" << "Video playback - Video Playback"
                                  << "Video Playback";
        QTest::newRow("device") << 1 << CamB << "" << "" << "Video device 1 Acme Cam B - Video 1" << "Video 1";
        QTest::newRow("short name") << 1 << CamB << "Rear" << "REAR" << "Rear - REAR" << "REAR";
    }
    void texts()
    {
        QFETCH(int, device);
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(QString, shortName);
        QFETCH(QString, objectText);
        QFETCH(QString, displayText);
        KyReference<KyVideoSource> s(new KyVideoSource(device, name));
        s->setUserDisplayText(user);
        s->setUserShortDisplayText(shortName);
        QCOMPARE(s->getObjectText(), objectText);
        QCOMPARE(s->getDisplayText(), displayText);
        if (device == -2) {
            QVERIFY(s->getDeviceID().isEmpty());
            QVERIFY(s->getConfiguredDeviceName().isEmpty());
            QVERIFY(s->isCameraNetworkURLVisible() && !s->isVideoResolutionAvailable());
        }
    }

    void networkURL()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(-2, QStringLiteral("udp://x")));
        QCOMPARE(s->getCameraNetworkURL(), QStringLiteral("rtsp://"));
        QSignalSpy displayChanged(s.data(), &KySource::displayTextChanged);
        s->setCameraNetworkURL(QStringLiteral("http://10.0.0.5/video"));
        QCOMPARE(s->getCameraNetworkURL(), QStringLiteral("http://10.0.0.5/video"));
        QCOMPARE(s->getNetworkHost(), QStringLiteral("10.0.0.5"));
        QCOMPARE(displayChanged.count(), 1);
        KyReference<KyVideoSource> local(new KyVideoSource(0, CamA));
        local->setCameraNetworkURL(QStringLiteral("rtsp://h/"));
        QCOMPARE(local->getRawDeviceName(), CamA);
        QVERIFY(local->getCameraNetworkURL().isEmpty());
    }

    // Display name, hardware id and claim key (at list position 2).
    void entryTexts_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::newRow("realsense depth")
            << "DXS[dev-id:\\\\?\\usb#vid_8086,rs-device=0,depthcam] Intel(R) RealSense(TM) Depth Camera 415 Depth"
            << "Intel(R) RealSense(TM) Depth Camera 415 Depth" << "\\\\?\\usb#vid_8086" << "HW_\\\\?\\usb#vid_8086";
        QTest::newRow("gige") << "GigE[00:11:1c:f0:12:34] Acme GC1290 - 4711" << "GigE Acme GC1290 - 4711"
                              << "00:11:1c:f0:12:34" << "HW_00:11:1c:f0:12:34";
        QTest::newRow("sxpf") << "SXPF[4] SX ProFrame C1.0 - 3.3.1" << "SX ProFrame C1.0 - 3.3.1" << ""
                              << "DEV2-SX_ProFrame_C1.0_-_3.3.1";
        QTest::newRow("v4l, last dev-id") << "V4L[fmt:nv12,dev-id:a,dev-id:usb-X] X cam" << "X cam" << "usb-X"
                                          << "HW_usb-X";
        QTest::newRow("v4l without id") << "V4L[fmt:nv12] X cam" << "X cam" << "" << "DEV2-X_cam";
        QTest::newRow("xdma") << "XDMA[0] Board" << "Board" << "" << "DEV2-Board";
        QTest::newRow("bracket too early") << "DXS[]Cam" << "am" << "" << "DEV2-am";
        QTest::newRow("gige bracket early") << "GigE]x" << "GigE]x" << "" << "DEV2-GigE]x";
        QTest::newRow("no bracket") << "DXS[dev-id:x Cam" << "DXS[dev-id:x Cam" << "" << "DEV2-DXS[dev-id:x_Cam";
        QTest::newRow("plain name") << "USB Camera" << "USB Camera" << "" << "DEV2-USB_Camera";
    }
    void entryTexts()
    {
        QFETCH(QString, entry);
        QFETCH(QString, display);
        QFETCH(QString, id);
        QFETCH(QString, key);
        QCOMPARE(KyVideoSource::formatVideoDeviceName(entry), display);
        QCOMPARE(KyVideoSource::getHWVideoDeviceID(entry), id);
        QCOMPARE(KyVideoSource::getDeviceKey(2, entry), key);
    }

    void deviceIdCutAt24()
    {
        const QString id = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"); // 30
        KyReference<KyVideoSource> s(new KyVideoSource(0, QStringLiteral("V4L[dev-id:") + id + QStringLiteral("] C")));
        QCOMPARE(s->getDeviceID(), id.left(24) + QStringLiteral("..."));
        QCOMPARE(s->property("deviceID").toString(), id.left(24) + QStringLiteral("..."));
    }

    // Local cameras first, then the record-capable frame-grabber ports
    // numbered over all ports.
    void deviceListAndIndexMapping()
    {
        m_sxpf.fake_sxpf_add_card(8388608, 2018, (3u << 24) | (3 << 16) | 1, 2, 31, 8); // replay only
        m_sxpf.fake_sxpf_add_card(8388608, 2018, (3u << 24) | (3 << 16) | 1, 1, 31, 8);
        getSolectrixDiscoveryInstance()->update();
        QStringList entries;
        KyVideoSource::enumerateVideoDevices(entries, true);
        QCOMPARE(entries.size(), 7);
        QCOMPARE(entries.mid(0, 3), (QStringList{CamA, CamB, CamC}));
        QVERIFY2(entries.at(3).startsWith(QLatin1String("SXPF[4] SX ProFrame C1.0 - 3.3.1")), qPrintable(entries.at(3)));
        QVERIFY(entries.at(6).startsWith(QLatin1String("SXPF[7] SX ProFrame C1.3")));
        QCOMPARE(KyVideoSource::getLocalCaptureIndex(CamB), 101);

        KyReference<KyVideoSource> net(new KyVideoSource(-2, QStringLiteral("rtsp://h/")));
        const QStringList list = net->getDeviceList();
        QCOMPARE(list.size(), 9);
        QCOMPARE(list.first(), QStringLiteral("Video playback only"));
        QCOMPARE(list.at(2), QStringLiteral("2 Acme Cam B"));
        QCOMPARE(list.last(), QStringLiteral("Network device"));
        QCOMPARE(net->getDevice(), 8);

        // A frame-grabber port offers its settings; any other source the
        // replay settings while a replay-capable card exists.
        KyReference<KyVideoSource> sx(new KyVideoSource(3, entries.at(3)));
        QCOMPARE(sx->actions(nullptr).first()->text(), QStringLiteral("SX Pro Frame settings"));
        QCOMPARE(net->actions(nullptr).first()->text(), QStringLiteral("SX Pro Frame replay settings"));
        QCOMPARE(sx->getDevice(), 4);

        // Both actions run the frame-grabber settings dialog on the
        // source's settings: capture and replay tabs for the port, the
        // replay tab alone otherwise.
        {
            KyTestDialogRunner runner;
            QList<int> tabs;
            for (int i = 0; i < 2; ++i)
                runner.answers << [&](QDialog* d) {
                    auto* tabWidget = d->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
                    tabs << (tabWidget ? tabWidget->count() : -1);
                    return int(QDialog::Rejected);
                };
            sx->actions(nullptr).first()->trigger();
            net->actions(nullptr).first()->trigger();
            QCOMPARE(runner.objectNames, (QStringList{"KySolectrixSettingsDialog", "KySolectrixSettingsDialog"}));
            QCOMPARE(tabs.size(), 2);
            QCOMPARE(tabs, (QList<int>{2, 1}));
        }

        // The port opens through the video I/O layer at its local index,
        // with the source's "sx_" settings, which the element keeps.
        QCOMPARE(KyVideoSource::getLocalCaptureIndex(entries.at(3)), KyVideoSource::SolectrixLocalIndexBase + 4);
        QCOMPARE(net->registerSolectrixCaptureOpener(), -1);
        sx->getSolectrixSettings()->iniFilePath = QStringLiteral("/opt/sx/camera.ini");
        sx->getSolectrixSettings()->sensorBits = 10;
        QCOMPARE(sx->registerSolectrixCaptureOpener(), KyVideoSource::SolectrixLocalIndexBase + 4);
        {
            const int opened = m_sxpf.fake_sxpf_open_count();
            kyvio::VideoCapture capture(KyVideoSource::SolectrixLocalIndexBase + 4, kyvio::CAP_V4L2);
            QVERIFY(capture.isOpened());
            QCOMPARE(m_sxpf.fake_sxpf_open_count(), opened + 1);
        }
        kyvio::LocalCaptureOpeners::unclaim(KyVideoSource::SolectrixLocalIndexBase + 4);
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        sx->save(doc, e);
        QCOMPARE(e.attribute("sx_ini_file_path"), QStringLiteral("/opt/sx/camera.ini"));
        KyReference<KyVideoSource> back = loaded(e, m_project.data());
        QCOMPARE(back->getSolectrixSettings()->iniFilePath, QStringLiteral("/opt/sx/camera.ini"));
        QCOMPARE(back->getSolectrixSettings()->sensorBits, 10u);
        QCOMPARE(back->getRawDeviceName(), entries.at(3));
    }

    void deviceListOfThreeCameras()
    {
        KyReference<KyVideoSource> net(new KyVideoSource(-2, QStringLiteral("rtsp://h/")));
        // The editor may read the index before the list.
        QCOMPARE(net->getDevice(), 4);
        QCOMPARE(net->getDeviceList().size(), 5);
        KyReference<KyVideoSource> play(new KyVideoSource(-1, QString()));
        QCOMPARE(play->getDevice(), 0);
        QVERIFY(!play->isRecordable());
        QVERIFY(!play->actions(nullptr).first()->text().startsWith(QLatin1String("SX")));
    }

    void setDevice_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("recordable");
        // Shown cut to 24 characters.
        const QString idA = QStringLiteral("usb-Acme_Cam_A-video-ind...");
        QTest::newRow("playback") << 0 << -1 << "Video playback only" << "" << false;
        QTest::newRow("network") << 4 << -2 << CamA << "" << true;
        QTest::newRow("other camera keeps id") << 3 << 2 << CamC << idA << true;
        QTest::newRow("below list") << -1 << 0 << CamA << idA << true;
        QTest::newRow("beyond list") << 5 << 0 << CamA << idA << true;
        QTest::newRow("far beyond") << 99 << 0 << CamA << idA << true;
    }
    void setDevice()
    {
        QFETCH(int, index);
        QFETCH(int, device);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(bool, recordable);
        KyReference<KyVideoSource> s(new KyVideoSource(0, CamA));
        s->setProperty("device", index);
        QCOMPARE(s->getDeviceNumber(), device);
        QCOMPARE(s->getConfiguredDeviceNumber(), device);
        QCOMPARE(s->getRawDeviceName(), name);
        QCOMPARE(s->getDeviceID(), id);
        QCOMPARE(s->isRecordable(), recordable);
    }

    void validationReturnsToStoredIdUnlessLocked()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(0, CamA));
        s->setDevice(3); // Cam C; the id of Cam A stays
        QVERIFY(s->updateAndValidateDeviceName());
        QCOMPARE(s->getRawDeviceName(), CamA);
        QCOMPARE(s->getDeviceNumber(), 0);

        s->setDevice(3);
        QStringList lines = messagesOf(s.data(), [&] { s->lockConfiguration(); });
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral("Lock: device_name: '") + CamC
                                        + QStringLiteral("' ID: pci-0000:00:14.0-usb-0:3")),
                 qPrintable(lines.first()));
        m_cameras.set({{CamC, HD}, {CamA, HD}}); // reordered
        QVERIFY(s->updateAndValidateDeviceName());
        QCOMPARE(s->getDeviceNumber(), 0);
        QCOMPARE(s->getRawDeviceName(), CamC);

        // Playback first clears the id: the next camera brings its own.
        s->setDevice(0);
        s->setDevice(2);
        QCOMPARE(s->getDeviceID(), QStringLiteral("usb-Acme_Cam_A-video-ind..."));
        KyReference<KyVideoSource> net(new KyVideoSource(-2, QStringLiteral("rtsp://h/")));
        QVERIFY(messagesOf(net.data(), [&] { net->lockConfiguration(); }).isEmpty());
    }

    void resolutions_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<QSize>>("reported");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("by area, twice listed twice")
            << CamA << QList<QSize>{{640, 480}, {1920, 1080}, {1280, 720}, {1280, 720}} << QSize()
            << QStringList{"Default", "1920x1080", "1280x720", "1280x720", "640x480"};
        QTest::newRow("equal area after") << CamA << QList<QSize>{{400, 300}, {300, 400}, {1000, 1000}} << QSize()
                                          << QStringList{"Default", "1000x1000", "400x300", "300x400"};
        QTest::newRow("stored inserted") << CamA << QList<QSize>{{1280, 720}, {640, 480}} << QSize(800, 600)
                                         << QStringList{"Default", "1280x720", "800x600", "640x480"};
        QTest::newRow("stored present") << CamA << QList<QSize>{{1280, 720}, {640, 480}} << QSize(640, 480)
                                        << QStringList{"Default", "1280x720", "640x480"};
        QTest::newRow("does not open") << CamA << QList<QSize>{} << QSize(800, 600) << QStringList{"Default"};
        QTest::newRow("ov5693") << QStringLiteral("V4L[dev-id:tegra] ov5693 on NVidia Jetson")
                                << QList<QSize>{{1280, 720}} << QSize()
                                << QStringList{"Default", "2592x1944", "1920x1080", "1280x720", "640x480", "340x240"};
        QTest::newRow("ov5693 needs NVidia") << QStringLiteral("V4L[dev-id:tegra] ov5693 on Nvidia Jetson")
                                             << QList<QSize>{{1280, 720}} << QSize()
                                             << QStringList{"Default", "1280x720"};
    }
    void resolutions()
    {
        QFETCH(QString, entry);
        QFETCH(QList<QSize>, reported);
        QFETCH(QSize, stored);
        QFETCH(QStringList, list);
        std::vector<cv::Size> sizes;
        for (const QSize& r : reported)
            sizes.emplace_back(r.width(), r.height());
        m_cameras.set({{entry, sizes}});
        QDomDocument doc;
        const QDomElement e =
            element(doc, {{"device_no", "0"},
                          {"device_id", KyVideoSource::getHWVideoDeviceID(entry)},
                          {"video_resolution_width", QString::number(stored.isValid() ? stored.width() : 0)},
                          {"video_resolution_height", QString::number(stored.isValid() ? stored.height() : 0)}});
        KyReference<KyVideoSource> s = loaded(e, m_project.data());
        s->getDeviceList();
        QCOMPARE(s->getVideoResolutionList(), list);
        const int at = stored.isValid() ? list.indexOf(QStringLiteral("%1x%2").arg(stored.width()).arg(stored.height())) : 0;
        QCOMPARE(s->getVideoResolutionIndex(), qMax(at, 0));
    }

    void resolutionIndex()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(0, CamA));
        s->setVideoResolutionIndex(2);
        QCOMPARE(s->getVideoResolution(), QSize(640, 480));
        s->setVideoResolutionIndex(3); // beyond: ignored
        QCOMPARE(s->getVideoResolution(), QSize(640, 480));
        s->setVideoResolutionIndex(0);
        QCOMPARE(s->getVideoResolution(), QSize(0, 0));
        KyReference<KyVideoSource> net(new KyVideoSource(-2, QStringLiteral("rtsp://h/")));
        net->setVideoResolutionIndex(1);
        QCOMPARE(net->getVideoResolution(), QSize(0, 0));
        QCOMPARE(net->getVideoResolutionList(), QStringList{"Default"});
    }

    void frameRateFromFileShowsAs25()
    {
        QDomDocument doc;
        KyReference<KyVideoSource> s = loaded(element(doc, {{"device_no", "-1"}, {"frame_rate", "24"}}), m_project.data());
        QCOMPARE(s->getFrameRateIndex(), 3);
        QCOMPARE(s->getFrameRate(), 24);
        s->setFrameRateIndex(4);
        QCOMPARE(s->getFrameRate(), 30);
    }

    // Two sources with one camera in a project: the first loaded keeps it,
    // the second takes the next free camera, or plays back only.
    void claimsAfterLoad_data()
    {
        QTest::addColumn<int>("cameras");
        QTest::addColumn<int>("secondDevice");
        QTest::newRow("next free") << 3 << 1;
        QTest::newRow("none free") << 1 << -1;
    }
    void claimsAfterLoad()
    {
        QFETCH(int, cameras);
        QFETCH(int, secondDevice);
        QList<TestCameras::Camera> list{{CamA, HD}, {CamB, HD}, {CamC, HD}};
        m_cameras.set(list.mid(0, cameras));
        QDomDocument doc;
        const QDomElement e = element(doc, {{"device_no", "0"}, {"device_id", "usb-Acme_Cam_A-video-index0"}});
        KyReference<KyVideoSource> first = loaded(e, m_project.data());
        KyReference<KyVideoSource> second = loaded(e, m_project.data());
        QCOMPARE(second->getDeviceNumber(), 0); // until the second pass
        QDomElement copy = e;
        first->delayLoad(m_project.data(), copy);
        second->delayLoad(m_project.data(), copy);
        QCOMPARE(first->getDeviceNumber(), 0);
        QCOMPARE(first->getRawDeviceName(), CamA);
        QCOMPARE(second->getDeviceNumber(), secondDevice);
        QCOMPARE(second->getRawDeviceName(), secondDevice < 0 ? QStringLiteral("Video playback only") : CamB);
        QCOMPARE(second->isRecordable(), secondDevice >= 0);
        // The configured device stays for the next validation.
        QCOMPARE(second->getConfiguredDeviceNumber(), 0);

        // Another project starts with an empty table.
        KyReference<KyTestProject> other(new KyTestProject(QStringLiteral("Q"), m_dir->path()));
        KyReference<KyVideoSource> third = loaded(e, other.data());
        QDomElement copy2 = e;
        third->delayLoad(other.data(), copy2);
        QCOMPARE(third->getDeviceNumber(), 0);
    }

    // Two sources locked to one camera: after a device arrival the first to
    // re-validate keeps it, the other takes the first free camera.
    void claimsAfterDeviceArrival()
    {
        KyReference<KyVideoSource> first(new KyVideoSource(0, CamA));
        KyReference<KyVideoSource> second(new KyVideoSource(0, CamA));
        QSignalSpy changed(second.data(), &KyComponent::propertyChanged);
        m_cameras.set({{CamA, HD}, {CamB, HD}, {CamC, HD}});
        emit KyHALManager::instance()->getEventSource()->deviceArrived();
        QTRY_COMPARE(second->getDeviceNumber(), 1);
        QCOMPARE(first->getDeviceNumber(), 0);
        QCOMPARE(second->getRawDeviceName(), CamB);
        QVERIFY(changed.contains(QVariantList{QStringLiteral("device")}));
        // Playback-only sources are left alone.
        KyReference<KyVideoSource> play(new KyVideoSource(-1, QString()));
        play->onDeviceAddedRemoved();
        QCOMPARE(play->getDeviceNumber(), -1);
    }

    void unplugFallsBackToPlaybackOnly()
    {
        m_cameras.set({{CamA, HD}});
        KyReference<KyVideoSource> s(new KyVideoSource(0, CamA));
        QVERIFY(s->isRecordable());
        m_cameras.set({});
        emit KyHALManager::instance()->getEventSource()->deviceRemoved();
        QTRY_COMPARE(s->getDeviceNumber(), -1);
        QCOMPARE(s->getRawDeviceName(), QStringLiteral("Video playback only"));
        QVERIFY(!s->isRecordable());
        QCOMPARE(s->getConfiguredDeviceNumber(), 0);
        const QStringList lines = messagesOf(s.data(), [&] { QVERIFY(!s->prepare(nullptr)); });
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().endsWith(QLatin1String("Video device not available for capture")));

        // Plugged again at another position: validation finds it by its id.
        m_cameras.set({{CamB, HD}, {CamA, HD}});
        QVERIFY(s->updateAndValidateDeviceName());
        QCOMPARE(s->getDeviceNumber(), 1);
    }

    void playbackOnlyPreparesAtOnce()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QStringLiteral("Video playback only")));
        QSignalSpy ready(s.data(), &KyDataSource::ready);
        QVERIFY(s->prepare(nullptr));
        QCOMPARE(ready.count(), 1);
        QVERIFY(s->record(nullptr, 0));
    }

    void roundTrip()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(1, CamB));
        s->setObjectID(77);
        s->setUserDisplayText(QStringLiteral("Front"));
        s->setUserShortDisplayText(QStringLiteral("FRNT"));
        s->setFrameRate(15);
        s->setSyncDelay(-120);
        s->setVideoResolutionIndex(1);
        s->setVideoEncoder(1);
        s->setEncoderBitrateIndex(6);
        s->setCRF(30);
        s->setH264GOPSize(12);
        s->setH264PresetIndex(5);
        s->setH264TuneIndex(8);
        s->setH264UseNVidiaEncoder(true);
        s->setVP8DeadlineModeIndex(2);
        s->setVP8CPUUsage(40);
        s->setVideoRotation(1);
        s->setVideoFlip(3);
        s->setForceTCPOption(true);
        s->setCommentText(QStringLiteral("a\nb"));
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        s->save(doc, e);
        QCOMPARE(e.attribute("type"), QStringLiteral("video-stream"));
        QCOMPARE(e.attribute("device_no"), QStringLiteral("1"));
        QCOMPARE(e.attribute("device_id"), QStringLiteral("usb-Acme_Cam_B-video-index0"));
        QCOMPARE(e.attribute("cf_device_name"), CamB);
        QVERIFY(!e.hasAttribute("network_url"));
        QCOMPARE(e.attribute("h264_preset"), QStringLiteral("medium"));
        QCOMPARE(e.attribute("vp8_deadline"), QStringLiteral("0"));

        KyReference<KyVideoSource> back = loaded(e, m_project.data());
        QCOMPARE(back->getObjectID(), quint64(77));
        QCOMPARE(back->getDeviceNumber(), 1);
        QCOMPARE(back->getRawDeviceName(), CamB);
        QCOMPARE(back->getObjectText(), QStringLiteral("Front - FRNT"));
        QCOMPARE(back->getFrameRate(), 15);
        QCOMPARE(back->getSyncDelay(), -120);
        QCOMPARE(back->getVideoResolution(), QSize(1280, 720));
        QCOMPARE(back->getVideoRotation(), 1);
        QCOMPARE(back->getVideoFlip(), 3);
        QVERIFY(back->getForceTCPOption());
        QCOMPARE(back->getCommentText(), QStringLiteral("a\nb"));
        const KyVideoEncoderSettings a = s->getEncoderSettings();
        const KyVideoEncoderSettings b = back->getEncoderSettings();
        QCOMPARE(QVariantList({b.encoder, b.bitRate, b.crf, b.gopSize, b.preset, b.tune, b.useNVidiaEncoder,
                               b.vp8Deadline, b.vp8CPUUsage}),
                 QVariantList({a.encoder, a.bitRate, a.crf, a.gopSize, a.preset, a.tune, a.useNVidiaEncoder,
                               a.vp8Deadline, a.vp8CPUUsage}));
        QDomElement again = doc.createElement(QStringLiteral("Source"));
        back->save(doc, again);
        QDomElement first = e;
        for (int i = 0; i < first.attributes().size(); ++i) {
            const QString name = first.attributes().item(i).nodeName();
            QCOMPARE(again.attribute(name), first.attribute(name));
        }
    }

    // Missing attributes and text that is not a number.
    void defaultsOfAnOldFile()
    {
        QDomDocument doc;
        KyReference<KyVideoSource> s = loaded(element(doc, {{"device_no", "2"}, {"encoder_crf", "100"},
                                                             {"rotation", "x"}}),
                                              m_project.data());
        QCOMPARE(s->getConfiguredDeviceNumber(), 2); // no cf_device_no
        QCOMPARE(s->getRawDeviceName(), CamC);
        QCOMPARE(s->getDeviceID(), QStringLiteral("pci-0000:00:14.0-usb-0:3"));
        QCOMPARE(s->getSyncDelay(), 0);
        QCOMPARE(s->getH264GOPSize(), 250);
        QCOMPARE(s->getCRF(), 100); // not clamped when loaded
        s->setCRF(100);
        QCOMPARE(s->getCRF(), 63);
        QCOMPARE(s->getFrameRate(), 25);
        QCOMPARE(s->getVideoRotation(), 0);
        QCOMPARE(s->getEncoderSettings().preset, QStringLiteral("veryfast"));
        QCOMPARE(s->getEncoderSettings().vp8Deadline, 1);
        QCOMPARE(s->getEncoderSettings().vp8CPUUsage, 0);

        KyReference<KyVideoSource> net = loaded(element(doc, {{"device_no", "-2"}}), m_project.data());
        QCOMPARE(net->getCameraNetworkURL(), QStringLiteral("rtsp://"));
        KyReference<KyVideoSource> fresh(new KyVideoSource(-1, QString()));
        QCOMPARE(fresh->getSyncDelay(), 30);
        QCOMPARE(fresh->getH264GOPSize(), 100);
    }

    void networkRoundTripKeepsPasswordOutOfFileAndLog()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(-2, QStringLiteral("rtsp://op:s3cr%21t@cam.local:554/live")));
        QStringList log;
        connect(s.data(), &KyComponent::newLogMessage, this, [&](const QString& m) { log << m; });
        QCOMPARE(s->getCameraNetworkURL(), QStringLiteral("rtsp://cam.local:554/live"));
        QCOMPARE(s->getDeviceName(), QStringLiteral("rtsp://cam.local:554/live"));
        QCOMPARE(s->getCaptureNetworkURL(), QStringLiteral("rtsp://op:s3cr!t@cam.local:554/live"));
        s->setObjectID(9001);
        s->logMessage(s->getObjectText());
        s->lockConfiguration();
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        s->save(doc, e);
        doc.appendChild(e);
        QCOMPARE(e.attribute("network_url"), QStringLiteral("rtsp://op@cam.local:554/live"));
        QVERIFY(!doc.toString().contains(QLatin1String("s3cr")));
        QCOMPARE(KyCredentialStore::readSecret(s->credentialKey()), QStringLiteral("s3cr!t"));
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String("s3cr")) && !line.contains(QLatin1String("op@")), qPrintable(line));

        // Loaded back: the store gives the password again.
        KyReference<KyVideoSource> back = loaded(e, m_project.data());
        QCOMPARE(back->getCaptureNetworkURL(), QStringLiteral("rtsp://op:s3cr!t@cam.local:554/live"));
        // Edited on the property page (no user info shown): credentials stay.
        back->setProperty("networkURL", QStringLiteral("rtsp://cam2.local/live"));
        QCOMPARE(back->getCaptureNetworkURL(), QStringLiteral("rtsp://op:s3cr!t@cam2.local/live"));
        QCOMPARE(back->getObjectText(), QStringLiteral("Video @ cam2.local - Video @"));
    }

    void passwordInOldFileMovesToStore()
    {
        QDomDocument doc;
        QDomElement e = element(doc, {{"object_id", "4242"}, {"device_no", "-2"},
                                      {"network_url", "http://u:pw9@10.1.1.1/mjpg"}});
        KyReference<KyVideoSource> s = loaded(e, m_project.data());
        QCOMPARE(KyCredentialStore::readSecret(QStringLiteral("video-stream/4242")), QStringLiteral("pw9"));
        QCOMPARE(s->getCameraNetworkURL(), QStringLiteral("http://10.1.1.1/mjpg"));
        QDomElement out = doc.createElement(QStringLiteral("Source"));
        s->save(doc, out);
        QCOMPARE(out.attribute("network_url"), QStringLiteral("http://u@10.1.1.1/mjpg"));
        QCOMPARE(s->getCaptureNetworkURL(), QStringLiteral("http://u:pw9@10.1.1.1/mjpg"));
    }

    void syncDelayRefreshCoalesces()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QString()));
        QSignalSpy refresh(s.data(), &KyDataSource::refreshData);
        s->setSyncDelay(30); // equal: nothing pending
        QVERIFY(!s->isSyncRefreshPending());
        s->setSyncDelay(10);
        s->setSyncDelay(20);
        s->setSyncDelay(40);
        QVERIFY(s->isSyncRefreshPending());
        QTest::qWait(300);
        QCOMPARE(refresh.count(), 0);
        QTRY_COMPARE(refresh.count(), 1);
        QVERIFY(!s->isSyncRefreshPending());
        QCOMPARE(s->getVideoSyncDelayInMs(), 40);
        s->setSyncDelay(41);
        QTRY_COMPARE(refresh.count(), 2);
    }

    void noImageProcessorsWithoutPlugins()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QString()));
        QVERIFY(!s->getImageProcessorsAction());
        for (QAction* a : s->actions(nullptr))
            QVERIFY(a->text() != QStringLiteral("Image processors"));
    }

    void v4l2EntryText()
    {
        QCOMPARE(KyV4l2CameraBackend::entryText(QStringLiteral("usb-X-video-index0"), QStringLiteral("HD Cam")),
                 QStringLiteral("V4L[dev-id:usb-X-video-index0] HD Cam"));
        // This machine has no camera: the list is empty, not an error.
        KyV4l2CameraBackend v4l2;
        for (const KyLocalCamera& c : v4l2.cameras())
            QVERIFY(c.entry.startsWith(QLatin1String("V4L[dev-id:")) && c.index >= 0);
    }

    // A GigE Vision camera on loopback: its entry follows the local cameras,
    // and its answer makes a source waiting for it find it by its MAC. Last:
    // the discovery keeps the camera listed.
    void gigeEntries()
    {
        KyGigevTestCamera camera(73);
        QVERIFY(camera.start());
        QFile features(kyTestSourceDir() + QStringLiteral("/lib/kygigev/features.xml"));
        QString length;
        QVERIFY(camera.control(QStringLiteral("load 0x20000 %1 plain").arg(features.fileName()), &length));
        QVERIFY(camera.control(
            QStringLiteral("url Local:cam.xml;20000;%1").arg(QString::number(length.toUInt(), 16))));
        QVERIFY(camera.control(QStringLiteral("ident Acme GC1290 4711 - 00111cf01234")));

        const QString entry = QStringLiteral("GigE[00:11:1c:f0:12:34] Acme GC1290 - 4711");
        QDomDocument doc;
        KyReference<KyVideoSource> waiting =
            loaded(element(doc, {{"device_no", "3"}, {"device_id", "00:11:1c:f0:12:34"}}), m_project.data());
        QCOMPARE(waiting->getDeviceNumber(), -1); // not listed yet
        QSignalSpy updated(getGigaEVisionDiscoveryInstance(), &KyGigaEVisionDiscovery::deviceListUpdated);
        QTest::qWait(EnumerationCacheWaitMs);
        getGigaEVisionDiscoveryInstance()->update();
        QVERIFY(updated.wait(5000));
        QStringList entries;
        KyVideoSource::enumerateVideoDevices(entries, true);
        QCOMPARE(entries, (QStringList{CamA, CamB, CamC, entry}));
        QCOMPARE(waiting->getDeviceNumber(), 3);
        QCOMPARE(waiting->getRawDeviceName(), entry);
        QCOMPARE(waiting->getObjectText(), QStringLiteral("Video device 3 GigE Acme GC1290 - 4711 - Video 3"));
        camera.stop();
    }
};

QTEST_MAIN(TestKyVideoSource)
#include "tst_kyvideosource.moc"
