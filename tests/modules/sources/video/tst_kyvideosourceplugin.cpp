// The video source plug-in: its descriptor in the source factory, the "New
// video source" dialog answered offscreen (device list, URL rule, list
// rebuilt on a device change), new and loaded sources. Local cameras come
// from a test back end. Main thread.
#include "kycredentialstore.h"
#include "kydeviceeventsource.h"
#include "kygigevtestcamera.h"
#include "kygigaevisiondiscovery.h"
#include "kyhalmanager.h"
#include "kylocalcamerabackend.h"
#include "kytestlocalcameras.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"
#include "kyvideosource.h"

#include <QtCore/QPluginLoader>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

const QString CamA = KyTestLocalCameras::camA();
const QString CamB = KyTestLocalCameras::camB();

template <class W>
W* child(QDialog* d, const char* name)
{
    W* w = d->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

// Clicks OK as a user would: a disabled button accepts nothing.
int clickOk(QDialog* d)
{
    child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    return d->result();
}

QStringList items(QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

class TestKyVideoSourcePlugin : public QObject
{
    Q_OBJECT

    KyTestLocalCameras m_cameras {200};
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    KyReference<KyVideoSource> create(std::function<int(QDialog*)> answer, QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyVideoSource>(m_project.data(), "video-stream", std::move(answer), nullptr, titles);
    }

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        // No broadcasts from a test: the dialog's GigE Vision search goes
        // to a loopback address where no camera answers.
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.74.1"))}, QHostAddress(QStringLiteral("127.0.74.2")))));
        KyLocalCameraBackend::setCurrent(&m_cameras);
        KyHALManager::instance()->setEventSource(new KyDeviceEventSource);
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("video-stream"));
        QVERIFY2(m_descriptor, "video_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("Video stream"));
    }
    void cleanupTestCase() { KyLocalCameraBackend::setCurrent(nullptr); }
    void init()
    {
        m_cameras.entries = QStringList{CamA, CamB};
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    void pluginEntry()
    {
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/source/libvideo_source.so"));
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.Video"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyVideoSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
        // The program's start-up registers the QML type user views place.
        KySourceFactory::instance()->registerGlobalResources();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import com.drevant.Pelkora 1.0\nVideoView {}\n", QUrl());
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        QVERIFY(view->inherits("KyVideoSourceQMLItem"));
    }

    void acceptDefaults()
    {
        QStringList titles;
        QSize size;
        QStringList devices;
        bool urlHidden = false;
        const KyReference<KyVideoSource> s = create(
            [&](QDialog* d) {
                size = d->size();
                devices = items(child<QComboBox>(d, "videoDeviceComboBox"));
                urlHidden = child<QLineEdit>(d, "networkURLEdit")->isHidden()
                            && child<QLabel>(d, "networkUrlLabel")->isHidden();
                return clickOk(d);
            },
            &titles);
        QVERIFY(s);
        QCOMPARE(titles, (QStringList{"New video source", "NewVideoSourceDialog"}));
        QCOMPARE(size, QSize(525, 324));
        QCOMPARE(devices, (QStringList{"Video playback only", "1 Acme Cam A", "2 Acme Cam B", "Network camera"}));
        QVERIFY(urlHidden);
        QCOMPARE(s->getDeviceNumber(), -1);
        QCOMPARE(s->getRawDeviceName(), QStringLiteral("Video playback only"));
        QCOMPARE(s->getFrameRate(), 25);
        QCOMPARE(s->getSyncDelay(), 40);
        QCOMPARE(s->getDescriptor(), m_descriptor);
    }

    void secondCameraWithRateAndDelay()
    {
        const KyReference<KyVideoSource> s = create([&](QDialog* d) {
            child<QComboBox>(d, "videoDeviceComboBox")->setCurrentIndex(2);
            child<QComboBox>(d, "framesPerSecondComboBox")->setCurrentText(QStringLiteral("60"));
            child<QSpinBox>(d, "syncDelaySpinBox")->setValue(3500); // above 3000
            return clickOk(d);
        });
        QVERIFY(s);
        QCOMPARE(s->getDeviceNumber(), 1);
        QCOMPARE(s->getRawDeviceName(), CamB);
        QCOMPARE(s->getFrameRate(), 60);
        QCOMPARE(s->getSyncDelay(), 3000);
    }

    void networkURLRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("one character") << " x" << true;
        QTest::newRow("url") << "rtsp://10.0.0.9/live" << true;
    }
    void networkURLRule()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        bool shown = false;
        const KyReference<KyVideoSource> s = create([&](QDialog* d) {
            auto* box = child<QComboBox>(d, "videoDeviceComboBox");
            box->setCurrentIndex(box->count() - 1);
            shown = !child<QLineEdit>(d, "networkURLEdit")->isHidden();
            child<QLineEdit>(d, "networkURLEdit")->setText(typed);
            return clickOk(d);
        });
        QVERIFY(shown);
        QCOMPARE(bool(s), accepted);
        if (s) {
            QCOMPARE(s->getDeviceNumber(), -2);
            QCOMPARE(s->getRawDeviceName(), typed);
        }
    }

    // A camera plugged in while the dialog is open rebuilds the list and
    // the selection returns to the first entry.
    void listRebuiltOnDeviceChange()
    {
        QStringList before, after;
        int selected = -1;
        const KyReference<KyVideoSource> s = create([&](QDialog* d) {
            auto* box = child<QComboBox>(d, "videoDeviceComboBox");
            box->setCurrentIndex(2);
            before = items(box);
            m_cameras.entries.prepend(QStringLiteral("V4L[dev-id:usb-New] New Cam"));
            emit KyHALManager::instance()->getEventSource()->deviceArrived();
            if (!QTest::qWaitFor([&] { return box->count() == 5; }, 3000))
                return int(QDialog::Rejected);
            after = items(box);
            selected = box->currentIndex();
            box->setCurrentIndex(1);
            return clickOk(d);
        });
        QCOMPARE(before.size(), 4);
        QCOMPARE(after, (QStringList{"Video playback only", "1 New Cam", "2 Acme Cam A", "3 Acme Cam B",
                                     "Network camera"}));
        QCOMPARE(selected, 0);
        QVERIFY(s);
        QCOMPARE(s->getRawDeviceName(), QStringLiteral("V4L[dev-id:usb-New] New Cam"));
    }

    void noCamera()
    {
        m_cameras.entries.clear();
        QStringList devices;
        create([&](QDialog* d) {
            devices = items(child<QComboBox>(d, "videoDeviceComboBox"));
            return int(QDialog::Rejected);
        });
        QCOMPARE(devices, (QStringList{"Video playback only", "Network camera"}));
    }

    void cancelCreatesNothing()
    {
        QVERIFY(!create([](QDialog* d) {
            child<QComboBox>(d, "videoDeviceComboBox")->setCurrentIndex(1);
            return int(QDialog::Rejected);
        }));
    }

    void newAndLoadedSources()
    {
        KyReference<KyDataSource> fresh(m_descriptor->newInstance(m_project.data()));
        auto* video = qobject_cast<KyVideoSource*>(fresh.data());
        QVERIFY(video);
        QCOMPARE(video->getDeviceNumber(), -1);
        QVERIFY(!video->isRecordable());

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        element.setAttribute(QStringLiteral("type"), QStringLiteral("video-stream"));
        element.setAttribute(QStringLiteral("device_no"), QStringLiteral("-2"));
        element.setAttribute(QStringLiteral("network_url"), QStringLiteral("rtsp://cam.example/s"));
        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), element));
        auto* net = qobject_cast<KyVideoSource*>(loaded.data());
        QVERIFY(net);
        QCOMPARE(net->getCameraNetworkURL(), QStringLiteral("rtsp://cam.example/s"));
        QCOMPARE(net->getObjectText(), QStringLiteral("Video @ cam.example - Video @"));
    }

    // The dialog's own search reaches a GigE Vision camera on loopback; its
    // answer rebuilds the list and the selection returns to the first
    // entry. Last: the shared discovery keeps the camera listed.
    void gigeAnswerRebuildsList()
    {
        KyGigevTestCamera camera(74);
        QVERIFY(camera.start());
        QFile features(kyTestSourceDir() + QStringLiteral("/lib/kygigev/features.xml"));
        QString length;
        QVERIFY(camera.control(QStringLiteral("load 0x20000 %1 plain").arg(features.fileName()), &length));
        QVERIFY(camera.control(
            QStringLiteral("url Local:cam.xml;20000;%1").arg(QString::number(length.toUInt(), 16))));
        QVERIFY(camera.control(QStringLiteral("ident Acme GC1290 4711 - 00111cf01234")));
        QStringList after;
        int selected = -1;
        const KyReference<KyVideoSource> s = create([&](QDialog* d) {
            auto* box = child<QComboBox>(d, "videoDeviceComboBox");
            box->setCurrentIndex(1);
            if (!QTest::qWaitFor([&] { return box->count() == 5; }, 5000))
                return int(QDialog::Rejected);
            after = items(box);
            selected = box->currentIndex();
            box->setCurrentIndex(3);
            return clickOk(d);
        });
        QCOMPARE(after, (QStringList{"Video playback only", "1 Acme Cam A", "2 Acme Cam B",
                                     "3 GigE Acme GC1290 - 4711", "Network camera"}));
        QCOMPARE(selected, 0);
        QVERIFY(s);
        QCOMPARE(s->getDeviceNumber(), 2);
        QCOMPARE(s->getRawDeviceName(), QStringLiteral("GigE[00:11:1c:f0:12:34] Acme GC1290 - 4711"));
        QCOMPARE(s->getDeviceID(), QStringLiteral("00:11:1c:f0:12:34"));
        camera.stop();
    }
};

QTEST_MAIN(TestKyVideoSourcePlugin)
#include "tst_kyvideosourceplugin.moc"
