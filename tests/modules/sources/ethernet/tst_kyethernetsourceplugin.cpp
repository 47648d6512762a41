#include <QtTest/QtTest>

#include "kyethernetsource.h"
#include "kyglobalimporterfactory.h"
#include "kynewethernetsourcedialog.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogprovider.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

// The Ethernet source plug-in as the main program reaches it: loaded by the
// source factory from plugins/source, the "New Ethernet source" dialog
// answered offscreen, the source's project element, the "PCAP" importer it
// registers. The dialog class is also built into this test to show it an
// empty adapter list, which no machine gives.

class TestKyEthernetSourcePlugin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    static int indexOfLoopback(const QList<KyEthernetSource::NetworkDeviceInfo>& devices)
    {
        for (const KyEthernetSource::NetworkDeviceInfo& d : devices) {
            if (d.deviceName == QLatin1String("lo"))
                return d.index;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("ethernet-device"));
        QVERIFY2(m_descriptor, "ethernet_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("Ethernet device"));
        QVERIFY(m_descriptor->isAvailableInMenu());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }

    void pluginEntryAndImporter()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libethernet_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.Ethernet"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyEthernetSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));

        int found = 0;
        for (const KyReference<KyGlobalImporter>& i : KyGlobalImporterFactory::instance()->getImporterList()) {
            if (i->getObjectText() != QLatin1String("PCAP"))
                continue;
            ++found;
            QCOMPARE(i->getSourceName(), QStringLiteral("Ethernet"));
            QCOMPARE(i->getSourceClass(), &KyEthernetSource::staticMetaObject);
            QCOMPARE(i->getDirectoryKey(), QStringLiteral("SessionImportPCAPDirectory"));
            QCOMPARE(i->getFileSuffix(), QStringLiteral("pcap"));
        }
        QCOMPARE(found, 1);
    }

    // Every adapter is listed; choosing "lo" makes a source that captures
    // "lo", and the info line names the adapter chosen.
    void chosenAdapterReachesTheSource()
    {
        QList<KyEthernetSource::NetworkDeviceInfo> devices;
        QVERIFY(KyEthernetSource::enumerateEthernetDevices(devices));
        const int lo = indexOfLoopback(devices);
        if (lo < 0)
            QSKIP("libpcap lists no \"lo\" adapter here");
        QMap<QString, QStringList> lists;
        QStringList titles;
        QString info;
        bool okEnabled = false;
        const KyReference<KyEthernetSource> s = kyTestCreateSource<KyEthernetSource>(
            m_project.data(), "ethernet-device",
            [&](QDialog* d) {
                okEnabled = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
                d->findChild<QComboBox*>("ethernetDeviceComboBox")->setCurrentIndex(lo);
                info = d->findChild<QLabel*>("networdDeviceInfoText")->text();
                return int(QDialog::Accepted);
            },
            &lists, &titles);
        QVERIFY(okEnabled);
        QCOMPARE(titles, (QStringList{"New Ethernet source", "NewEthernetSource"}));
        QCOMPARE(lists.value("ethernetDeviceComboBox").size(), devices.size());
        QCOMPARE(lists.value("ethernetDeviceComboBox").at(lo),
                 QString::number(lo + 1) + QStringLiteral(" lo ") + devices.at(lo).description);
        if (lo != 0)
            QCOMPARE(info, QStringLiteral("Device: lo"));
        QVERIFY(s);
        QCOMPARE(s->getDevice(), lo);
        QCOMPARE(s->property("deviceList").toStringList(), lists.value("ethernetDeviceComboBox"));
        QCOMPARE(s->getType(), QStringLiteral("ethernet-device"));
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        s->save(doc, e);
        QCOMPARE(e.attribute("device_name"), QStringLiteral("lo"));
        QCOMPARE(e.attribute("friendly_name"), QStringLiteral("lo"));
    }

    void cancelled()
    {
        KyTestDialogProvider dialogs;
        QVERIFY(!kyTestCreateSource<KyEthernetSource>(m_project.data(), "ethernet-device",
                                                      [](QDialog*) { return int(QDialog::Rejected); }));
        QCOMPARE(dialogs.requests.size(), 0);
    }

    // Without any adapter there is nothing to choose: OK stays disabled,
    // the dialog tells why, and no adapter comes out of it.
    void noAdapterKeepsOkDisabled()
    {
        KyNewEthernetSourceDialog dialog({}, QStringLiteral("ERROR: no capture devices"), nullptr);
        QVERIFY(!dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled());
        QCOMPARE(dialog.findChild<QLabel*>("networdDeviceInfoText")->text(), QStringLiteral("ERROR: no capture devices"));
        KyEthernetSource::NetworkDeviceInfo device;
        QVERIFY(!dialog.selectedDevice(device));

        KyNewEthernetSourceDialog one({{0, "eth0", "eth0", "first"}}, QString(), nullptr);
        QVERIFY(one.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(one.selectedDevice(device));
        QCOMPARE(device.deviceName, QStringLiteral("eth0"));
    }

    // The four keys of the element, their defaults, and the live-playback
    // filter editor shown only while live playback is on.
    void projectElement()
    {
        KyReference<KyDataSource> fresh(KySourceFactory::instance()->newInstance("ethernet-device", m_project.data()));
        auto* s = qobject_cast<KyEthernetSource*>(fresh.data());
        QVERIFY(s);
        QCOMPARE(s->getDevice(), -1);
        QCOMPARE(s->getDisplayText(), QStringLiteral("<NET-1"));
        QCOMPARE(s->property("captureFilter").toString(), QString());
        QCOMPARE(s->property("enableLivePlayback").toBool(), false);
        QCOMPARE(s->property("livePlaybackFilterVisible").toBool(), false);
        QSignalSpy comment(s, SIGNAL(commentTextChanged()));
        QSignalSpy changed(s, &KyComponent::propertyChanged);

        s->setProperty("captureFilter", QStringLiteral(" udp port 5 "));
        s->setProperty("enableLivePlayback", true);
        s->setProperty("livePlaybackFilter", QStringLiteral("arp"));
        s->setProperty("commentText", QStringLiteral("bench"));
        s->setProperty("commentText", QStringLiteral("bench"));
        QCOMPARE(comment.count(), 1);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("livePlaybackFilter"));
        QCOMPARE(s->property("livePlaybackFilterVisible").toBool(), true);

        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        s->save(doc, e);
        QCOMPARE(e.attribute("type"), QStringLiteral("ethernet-device"));
        QCOMPARE(e.attribute("pcap_capture_filter"), QStringLiteral(" udp port 5 "));
        QCOMPARE(e.attribute("live_playback_enabled"), QStringLiteral("1"));
        QCOMPARE(e.attribute("pcap_live_playback_filter"), QStringLiteral("arp"));
        QCOMPARE(e.attribute("comment_text"), QStringLiteral("bench"));

        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), e));
        QVERIFY(loaded);
        QCOMPARE(loaded->getDescriptor(), m_descriptor);
        for (const char* name : {"captureFilter", "enableLivePlayback", "livePlaybackFilter", "commentText"})
            QCOMPARE(loaded->property(name), s->property(name));

        // An element without the keys: the defaults.
        QDomElement bare = doc.createElement(QStringLiteral("Source"));
        bare.setAttribute("type", "ethernet-device");
        KyReference<KyDataSource> plain(KySourceFactory::instance()->load(m_project.data(), bare));
        QCOMPARE(plain->property("captureFilter").toString(), QString());
        QCOMPARE(plain->property("enableLivePlayback").toBool(), false);
        QCOMPARE(plain->property("livePlaybackFilter").toString(), QString());
        QCOMPARE(plain->property("commentText").toString(), QString());
    }

    void cleanupTestCase() { m_project.reset(); }
};

QTEST_MAIN(TestKyEthernetSourcePlugin)
#include "tst_kyethernetsourceplugin.moc"
