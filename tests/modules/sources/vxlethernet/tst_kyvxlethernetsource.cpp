#include <QtTest/QtTest>

#include "kytestchildrun.h"

#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kypropertydescriptor.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"
#include "kytimer.h"
#include "vxlethernetfake.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

#include <memory>

// The kyleth plug-in as the main program reaches it: its descriptor in the
// source factory, the "New Vector Ethernet source" dialog answered
// offscreen, the source's properties, project element, set-up and capture,
// against the simulated XL library (CAN channels at positions 0 and 1,
// Ethernet channels at 2 and 3).

namespace {

const char* const Type = "vector-xl-ethernet-device";

} // namespace

class TestKyVXLEthernetSource : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    VxlEthernetFake m_fake;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;
    QStringList m_log;
    bool m_child = false;

    KyReference<KyEthernetSource> newSource()
    {
        KyReference<KyDataSource> s(m_descriptor->newInstance(m_project.data()));
        auto* source = qobject_cast<KyEthernetSource*>(s.data());
        if (source)
            connect(source, &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        return KyReference<KyEthernetSource>(source);
    }

    KyReference<KyEthernetSource> reload(KyEthernetSource* source)
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        source->save(document, element);
        KyReference<KyDataSource> s(m_descriptor->load(m_project.data(), element));
        return KyReference<KyEthernetSource>(qobject_cast<KyEthernetSource*>(s.data()));
    }

    // Capturing until the worker reads; false when set-up failed.
    static bool start(KyEthernetSource* source, KyTimerBase* clock)
    {
        return source->prepare(clock) && QTest::qWaitFor([source] { return source->isReady(); }, 3000);
    }

    static void stopAndWait(KyDataSource* source)
    {
        source->stop();
        source->waitForIdle();
    }

    // An editor without parent is hidden until shown; hide() marks it.
    static bool explicitlyHidden(QWidget* editor)
    {
        return editor->isHidden() && editor->testAttribute(Qt::WA_WState_ExplicitShowHide);
    }

    // The text the dialog's info line shows when it opens.
    QString infoTextOnOpening()
    {
        QString info;
        kyTestCreateSource<KyEthernetSource>(m_project.data(), Type, [&](QDialog* d) {
            info = d->findChild<QLabel*>("networdDeviceInfoText")->text();
            return int(QDialog::Rejected);
        });
        return info;
    }

private slots:
    void initTestCase()
    {
        m_child = KyTestChildRun::isChild();
        QVERIFY2(m_child || m_fake.load(), "simulated XL library or its control calls missing");
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QLatin1String(Type));
        QVERIFY2(m_descriptor, "kyleth not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("Vector XL Ethernet device"));
        QVERIFY(m_descriptor->isAvailableInMenu());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }

    void init()
    {
        if (!m_child)
            m_fake.reset();
        m_log.clear();
    }

    void pluginEntry()
    {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libkyleth.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.VectorXLEthernet"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyVXLEthernetSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // The dialog shows the first channel's long text when it opens: its
    // channel number, name, serial, MAC and the link's status.
    void statusTexts_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("phy");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("connector");
        QTest::addColumn<int>("clock");
        QTest::addColumn<QString>("status");
        QTest::newRow("IEEE 100 RJ45") << 2 << 1 << 2 << 1 << 0 << "IEEE 100 MBit,RJ45";
        QTest::newRow("BR master DSub") << 2 << 2 << 2 << 2 << 1 << "BR 100 MBit (Ma), DSub";
        QTest::newRow("BR slave, 1 GBit") << 2 << 2 << 3 << 1 << 2 << "BR 1 GBit (Sl), RJ45";
        QTest::newRow("BR bad clock and connector") << 2 << 2 << 0 << 7 << 0 << "BR unknown (DC), inv";
        QTest::newRow("BR invalid clock") << 2 << 2 << 2 << 1 << 3 << "BR 100 MBit (inv), RJ45";
        QTest::newRow("IEEE invalid speed") << 2 << 1 << 1 << 2 << 0 << "IEEE invalid,DSub";
        QTest::newRow("unknown PHY") << 2 << 0 << 2 << 1 << 0 << "Unknown PHY";
        QTest::newRow("PHY 3") << 2 << 3 << 2 << 1 << 0 << "Internal error";
        QTest::newRow("unknown state") << 0 << 1 << 2 << 1 << 0 << "Unknown state";
        QTest::newRow("link down") << 1 << 1 << 2 << 1 << 0 << "Link down";
        QTest::newRow("link error") << 4 << 1 << 2 << 1 << 0 << "Link error";
        QTest::newRow("link 3") << 3 << 1 << 2 << 1 << 0 << "Internal error";
    }
    void statusTexts()
    {
        QFETCH(int, link);
        QFETCH(int, phy);
        QFETCH(int, speed);
        QFETCH(int, connector);
        QFETCH(int, clock);
        QFETCH(QString, status);
        m_fake.setEthLink(2, link, phy, speed, connector, clock);
        QCOMPARE(infoTextOnOpening(), QStringLiteral("Device: 3 - VN5610A Channel 1 - 54321 02:00:5e:10:00:02 ") + status);
    }

    // The dialog lists the Ethernet channels only (they follow two CAN
    // channels), follows the choice in its info line, and the source
    // captures the channel chosen.
    void dialogOk()
    {
        QMap<QString, QStringList> lists;
        QStringList titles;
        QString info;
        bool okEnabled = false;
        const KyReference<KyEthernetSource> s = kyTestCreateSource<KyEthernetSource>(
            m_project.data(), Type,
            [&](QDialog* d) {
                okEnabled = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
                d->findChild<QComboBox*>("ethernetDeviceComboBox")->setCurrentIndex(1);
                info = d->findChild<QLabel*>("networdDeviceInfoText")->text();
                return int(QDialog::Accepted);
            },
            &lists, &titles);
        QVERIFY(okEnabled);
        QCOMPARE(titles, (QStringList{"New Vector Ethernet source", "NewVXLEthernetSource"}));
        const QStringList expected{"3 VN5610A Channel 1 - 54321 ", "4 VN5610A Channel 2 - 54321 "};
        QCOMPARE(lists.value("ethernetDeviceComboBox"), expected);
        QCOMPARE(info, QStringLiteral("Device: 4 - VN5610A Channel 2 - 54321 02:00:5e:10:00:03 BR 100 MBit (Ma), DSub"));
        QVERIFY(s);
        QCOMPARE(s->getType(), QString::fromLatin1(Type));
        QCOMPARE(s->getDevice(), 1);
        QCOMPARE(s->property("deviceList").toStringList(), expected);
        QCOMPARE(s->getObjectText(), QStringLiteral("VN5610A Channel 2 - 54321 - VNET3"));
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        s->save(doc, e);
        QCOMPARE(e.attribute("device_index"), QStringLiteral("3"));
        QCOMPARE(e.attribute("device_name"), QStringLiteral("VN5610A Channel 2 - 54321 02:00:5e:10:00:03"));
        QCOMPARE(e.attribute("friendly_name"), QStringLiteral("VN5610A Channel 2 - 54321"));
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY2(start(s.data(), clock.data()), qPrintable(m_log.join('\n')));
        stopAndWait(s.data());
        QCOMPARE(m_fake.lastValue("openPort.accessMask"), 1 << 3);
    }

    void dialogCancel()
    {
        const int before = m_fake.callCount("xlGetDriverConfig");
        QVERIFY(!kyTestCreateSource<KyEthernetSource>(m_project.data(), Type,
                                                      [](QDialog*) { return int(QDialog::Rejected); }));
        // The dialog read the configuration anew.
        QCOMPARE(m_fake.callCount("xlGetDriverConfig"), before + 1);
    }

    // A channel plugged in after the plug-in was loaded is listed and its
    // source captures it; the record comes from the configuration the
    // dialog listed, not the one read at load (which has no such channel).
    void channelPluggedInLater()
    {
        const int position = m_fake.addEthChannel("VN5620 Channel 1", 777);
        const KyReference<KyEthernetSource> s = kyTestCreateSource<KyEthernetSource>(
            m_project.data(), Type, [](QDialog* d) {
                d->findChild<QComboBox*>("ethernetDeviceComboBox")->setCurrentIndex(2);
                return int(QDialog::Accepted);
            });
        QVERIFY(s);
        connect(s.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY2(start(s.data(), clock.data()), qPrintable(m_log.join('\n')));
        stopAndWait(s.data());
        QCOMPARE(m_fake.lastValue("openPort.accessMask"), 1ll << position);
    }

    // Without Ethernet channels (the configuration cannot be read) the list
    // is empty, OK is disabled, and accepting anyway creates nothing.
    void emptyListKeepsOkDisabled()
    {
        m_fake.scriptStatus("xlGetDriverConfig", 201, -1);
        bool okEnabled = true;
        QString info = QStringLiteral("untouched");
        QMap<QString, QStringList> lists;
        const KyReference<KyEthernetSource> s = kyTestCreateSource<KyEthernetSource>(
            m_project.data(), Type,
            [&](QDialog* d) {
                okEnabled = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
                info = d->findChild<QLabel*>("networdDeviceInfoText")->text();
                return int(QDialog::Accepted);
            },
            &lists);
        QVERIFY(!okEnabled);
        QCOMPARE(lists.value("ethernetDeviceComboBox"), QStringList());
        QCOMPARE(info, QString());
        QVERIFY(!s);
    }

    // The device and by-pass device are positions in the list of Ethernet
    // channels, stored as configuration indices; a reloaded source finds
    // them again, and a source without channel is at no position.
    void deviceChoiceAcrossSaveAndLoad()
    {
        KyReference<KyEthernetSource> s = newSource();
        QCOMPARE(s->getDevice(), -1);
        QCOMPARE(s->getObjectText(), QStringLiteral("<unknown-xl> - <NET-1"));
        QCOMPARE(s->property("byPassDevice").toInt(), -1); // index 0 is a CAN channel
        QSignalSpy display(s.data(), &KyDataSource::displayTextChanged);
        s->setDevice(1);
        QCOMPARE(display.count(), 1);
        s->setProperty("byPassDevice", 0);
        s->setDevice(7); // outside: nothing changes but the name is rebuilt
        QCOMPARE(display.count(), 2);
        QCOMPARE(s->getDevice(), 1);
        QCOMPARE(s->property("byPassDevice").toInt(), 0);
        QCOMPARE(s->property("byPassDeviceList").toStringList(), s->property("deviceList").toStringList());

        const KyReference<KyEthernetSource> loaded = reload(s.data());
        QVERIFY(loaded);
        QCOMPARE(loaded->getDevice(), 1);
        QCOMPARE(loaded->property("byPassDevice").toInt(), 0);
        QCOMPARE(loaded->getObjectText(), QStringLiteral("VN5610A Channel 2 - 54321 - VNET3"));
    }

    // Mode, by-pass and comment survive the project file; a source loaded
    // with mode 3 runs its channel as BroadR-Reach master, and in by-pass
    // both channels: by-pass off, the configuration, then by-pass on.
    void saveAndLoadWithMode3()
    {
        KyReference<KyEthernetSource> s = newSource();
        s->setDevice(0);
        s->setProperty("configuration", 3);
        s->setProperty("byPassMode", 2);
        s->setProperty("byPassDevice", 1);
        s->setProperty("commentText", QStringLiteral("bench car, line 2"));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        s->save(document, element);
        QCOMPARE(element.attribute("xl_config"), QStringLiteral("3"));
        QCOMPARE(element.attribute("xl_bypass"), QStringLiteral("2"));
        QCOMPARE(element.attribute("by_pass_device_index"), QStringLiteral("3"));
        QCOMPARE(element.attribute("comment_text"), QStringLiteral("bench car, line 2"));

        const KyReference<KyEthernetSource> loaded = reload(s.data());
        QVERIFY(loaded);
        connect(loaded.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        QCOMPARE(loaded->property("configuration").toInt(), 3);
        QCOMPARE(loaded->property("byPassMode").toInt(), 2);
        QCOMPARE(loaded->property("commentText").toString(), QStringLiteral("bench car, line 2"));
        KyReference<KyQueue> listener(loaded->acquireDataQeue());
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY2(start(loaded.data(), clock.data()), qPrintable(m_log.join('\n')));
        // In by-pass the frames of both channels are captured.
        m_fake.inject(2, vxlTestFrame(64, 2));
        m_fake.inject(3, vxlTestFrame(64, 3));
        const QList<KyReference<KyEthernetFrameData>> frames = vxlTake(listener, 2, 2000);
        stopAndWait(loaded.data());
        loaded->releaseDataQueue(listener);
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames.at(0)->data(), vxlTestFrame(64, 2));
        QCOMPARE(frames.at(1)->data(), vxlTestFrame(64, 3));
        QCOMPARE(m_fake.lastValue("openPort.accessMask"), 0xC);
        QCOMPARE(m_fake.lastValue("openPort.busType"), 0x1000);
        QCOMPARE(m_fake.lastValue("openPort.version"), 4);
        QCOMPARE(m_fake.lastValue("openPort.queueSize"), 0x800000);
        QCOMPARE(QString::fromLatin1(m_fake.lastAppName()), QStringLiteral("Pelkora_XL_Ethernet_source"));
        QCOMPARE(m_fake.lastValue("notification.level"), 1);
        QCOMPARE(QString::fromLatin1(m_fake.ethCalls("xlEthSetConfig")), QStringLiteral("12/819/8,0,2,2,2,1,1"));
        QCOMPARE(QString::fromLatin1(m_fake.ethCalls("xlEthSetBypass")), QStringLiteral("12/819/0;12/819/2"));
        QCOMPARE(m_fake.openPorts(), 0);
    }

    // Values outside the tables are ignored, in a property and in a file.
    void outOfRangeValuesIgnored()
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        element.setAttribute("device_index", "2");
        element.setAttribute("xl_config", "5");
        element.setAttribute("xl_bypass", "3");
        KyReference<KyDataSource> d(m_descriptor->load(m_project.data(), element));
        QCOMPARE(d->property("configuration").toInt(), 0);
        QCOMPARE(d->property("byPassMode").toInt(), 0);
        d->setProperty("configuration", -1);
        d->setProperty("byPassMode", 3);
        QCOMPARE(d->property("configuration").toInt(), 0);
        QCOMPARE(d->property("byPassMode").toInt(), 0);
        QCOMPARE(d->property("configurationList").toStringList(),
                 (QStringList{"IEEE 100/1000 MBit/s RJ45", "IEEE 100 MBit/s RJ45", "IEEE 1000 MBit/s RJ45",
                              "BroadR-Reach 100 MBit/s Master", "BroadR-Reach 100 MBit/s Slave"}));
        QCOMPARE(d->property("byPassModeList").toStringList(), (QStringList{"Disabled", "Phy", "Mac-core"}));
        auto* s = qobject_cast<KyEthernetSource*>(d.data());
        connect(s, &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY2(start(s, clock.data()), qPrintable(m_log.join('\n')));
        stopAndWait(s);
        QCOMPARE(QString::fromLatin1(m_fake.ethCalls("xlEthSetConfig")), QStringLiteral("4/819/5,1,1,1,1,1,0"));
    }

    // With by-pass "Disabled" the by-pass device's editor is hidden and the
    // by-pass channel left out at set-up; switching by-pass on tells the
    // property page to redraw that editor, which then shows.
    void byPassEditorHiddenWhenDisabled()
    {
        KyReference<KyEthernetSource> s = newSource();
        s->setDevice(0);
        s->setProperty("byPassDevice", 1);
        KyReference<KyPropertyDescriptor> editor;
        QStringList labels;
        for (int i = 0; i < s->getPropertyCount(); ++i) {
            const KyReference<KyPropertyDescriptor> p = s->getPropertyDescriptor(i);
            labels << p->getDisplayName();
            if (p->getObjectText() == QLatin1String("byPassDevice"))
                editor = p;
        }
        QVERIFY(editor);
        QCOMPARE(editor->getType(), KyPropertyDescriptor::Choice);
        QVERIFY(labels.join('|').endsWith(QStringLiteral("By-pass device|Mode|By-pass mode|Comment")));
        std::unique_ptr<QWidget> hidden(editor->createAccessorWidget());
        QVERIFY(explicitlyHidden(hidden.get()));

        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY2(start(s.data(), clock.data()), qPrintable(m_log.join('\n')));
        stopAndWait(s.data());
        QCOMPARE(m_fake.lastValue("openPort.accessMask"), 0x4);
        QCOMPARE(QString::fromLatin1(m_fake.ethCalls("xlEthSetBypass")), QStringLiteral("4/819/0"));

        QSignalSpy changed(s.data(), &KyComponent::propertyChanged);
        s->setProperty("byPassMode", 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("byPassDevice"));
        std::unique_ptr<QWidget> shown(editor->createAccessorWidget());
        QVERIFY(!explicitlyHidden(shown.get()));
    }

    // Set-up failures are logged with the library's text; every one after
    // the port opened closes it again, and the capture never starts.
    void setupFailures_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("message");
        QTest::newRow("open") << "xlOpenPort" << "ERROR: failed to open XL Ethernet device: XLError: XL_ERR_HW_NOT_PRESENT";
        QTest::newRow("activate") << "xlActivateChannel"
                                  << "ERROR: failed to activate Ethernet channel: XLError: XL_ERR_HW_NOT_PRESENT";
        QTest::newRow("notification")
            << "xlSetNotification"
            << "ERROR: xlSetNotification(...) failed for Ethernet channel: XLError: XL_ERR_HW_NOT_PRESENT";
        QTest::newRow("by-pass") << "xlEthSetBypass"
                                 << "ERROR: xlEthSetBypass(...) failed for Ethernet channel: XLError: XL_ERR_HW_NOT_PRESENT";
        QTest::newRow("config") << "xlEthSetConfig"
                                << "ERROR: failed to configure Ethernet channel: XLError: XL_ERR_HW_NOT_PRESENT";
        QTest::newRow("sync time") << "xlGetSyncTime"
                                   << "ERROR: xlGetSyncTime(...) failed for Ethernet channel: XLError: XL_ERR_HW_NOT_PRESENT";
    }
    void setupFailures()
    {
        QFETCH(QString, function);
        QFETCH(QString, message);
        KyReference<KyEthernetSource> s = newSource();
        s->setDevice(0);
        m_fake.scriptStatus(function.toLatin1().constData(), 129, 1);
        KyReference<KyTimerBase> clock(new KyTimer);
        s->prepare(clock.data());
        QVERIFY(QTest::qWaitFor([this] { return !m_log.isEmpty(); }, 3000));
        stopAndWait(s.data());
        QVERIFY(!s->isReady());
        QVERIFY2(m_log.first().endsWith(message), qPrintable(m_log.join('\n')));
        QCOMPARE(m_fake.openPorts(), 0);
        QCOMPARE(m_fake.callCount("xlClosePort"), function == QLatin1String("xlOpenPort") ? 0 : 1);
    }

    // Received frames arrive with their bytes, the library's stamp in µs as
    // hardware time and the capture clock's time; events of other tags, an
    // idle channel and a data length beyond the event's frame area give no
    // record (the last a read error), and the capture goes on.
    void capture()
    {
        KyReference<KyEthernetSource> s = newSource();
        s->setDevice(0);
        KyReference<KyQueue> listener(s->acquireDataQeue());
        QSignalSpy statistics(s.data(), &KySource::updateStatisticCounts);
        m_fake.setTimeNs(7000000000000ull);
        KyReference<KyTimerBase> clock(new KyTimer);
        clock->setTimeOffsetInUs(2000000);
        QVERIFY2(start(s.data(), clock.data()), qPrintable(m_log.join('\n')));
        QTest::qWait(300); // idle: read time-outs only

        const QByteArray small = vxlTestFrame(60, 1);
        const QByteArray full = vxlTestFrame(1514, 2);
        const qint64 sentAt = clock->elapsedInUs();
        QCOMPARE(m_fake.inject(2, small), 1ll);
        m_fake.ethInject(2, 0x0501, reinterpret_cast<const uint8_t*>(small.constData()), 60, 48, 1);
        // 1503 bytes after the MAC addresses: more than the event holds.
        m_fake.ethInject(2, 0x0500, reinterpret_cast<const uint8_t*>(full.constData()), 1514, 1503, 1);
        QCOMPARE(m_fake.inject(2, full), 1ll);
        m_fake.inject(3, small); // not this source's channel
        const QList<KyReference<KyEthernetFrameData>> frames = vxlTake(listener, 3, 2000);
        // Counted once a second: the frames received since set-up.
        QTRY_VERIFY_WITH_TIMEOUT(!statistics.isEmpty() && statistics.last().at(0).toLongLong() == 2, 3000);
        QCOMPARE(statistics.last().mid(1), (QVariantList{0ll, 0ll, 0}));
        const bool ready = s->isReady();
        stopAndWait(s.data());
        s->releaseDataQueue(listener);

        QCOMPARE(frames.size(), 2);
        QVERIFY(ready);
        QCOMPARE(frames.at(0)->data(), small);
        QCOMPARE(frames.at(0)->getPacketLength(), 60);
        QCOMPARE(frames.at(1)->data(), full);
        QCOMPARE(frames.at(1)->getPacketLength(), 1514);
        const qint64 hw = frames.at(0)->getHardwareTime();
        QVERIFY2(hw >= 7000000000 && hw < 7000000000 + 5000000, qPrintable(QString::number(hw)));
        const qint64 delay = frames.at(0)->getTimeStampInUs() - sentAt;
        QVERIFY2(delay >= -1000 && delay < 20000, qPrintable(QString::number(delay)));
        // Messages of the worker arrive through the event loop.
        QTRY_COMPARE(m_log.filter(QStringLiteral("ERROR: failed to read from Ethernet channel:")).size(), 1);
        QTest::qWait(50);
        QCOMPARE(m_log.size(), 1);
        QCOMPARE(m_fake.openPorts(), 0);
    }

    // A failing receive is a read error, logged with the library's text.
    void receiveFailure()
    {
        KyReference<KyEthernetSource> s = newSource();
        s->setDevice(0);
        KyReference<KyQueue> listener(s->acquireDataQeue());
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY2(start(s.data(), clock.data()), qPrintable(m_log.join('\n')));
        m_fake.scriptStatus("xlEthReceive", 118, 1);
        m_fake.inject(2, vxlTestFrame(64, 3));
        const QList<KyReference<KyEthernetFrameData>> frames = vxlTake(listener, 1, 2000);
        stopAndWait(s.data());
        s->releaseDataQueue(listener);
        QCOMPARE(frames.size(), 1);
        QTRY_COMPARE(m_log.filter("ERROR: failed to read from Ethernet channel: XLError: XL_ERR_INVALID_PORT").size(), 1);
    }

    // Without the XL library (in a child process, so that the plug-in loads
    // without it) the kind still registers, and the run says once why
    // there are no Vector channels, however often the dialog opens; the
    // dialog lists nothing, names the missing library and keeps OK
    // disabled, and a source's set-up fails with that reason in the project
    // log.
    void notInstalled()
    {
        int exitCode = 0;
        const QString output = KyTestChildRun::run(
            QStringLiteral("notInstalledChild"),
            {{QStringLiteral("PELKORA_VXLAPI"), QStringLiteral("/nonexistent/libvxlapi64.so")}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestKyVXLEthernetSource::notInstalledChild()")),
                 qPrintable(output));
        QCOMPARE(output.count(QStringLiteral("Vector XL library")), 1);
        QCOMPARE(output.count(QStringLiteral("Vector XL library is not installed, no Vector channels: "
                                             "/nonexistent/libvxlapi64.so: cannot open shared object file")),
                 1);
    }

    void notInstalledChild()
    {
        if (!m_child)
            QSKIP("the child of notInstalled");
        for (int opening = 0; opening < 2; ++opening) {
            bool okEnabled = true;
            QString info;
            QMap<QString, QStringList> lists;
            QVERIFY(!kyTestCreateSource<KyEthernetSource>(
                m_project.data(), Type,
                [&](QDialog* d) {
                    okEnabled = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
                    info = d->findChild<QLabel*>("networdDeviceInfoText")->text();
                    return int(QDialog::Accepted);
                },
                &lists));
            QVERIFY(!okEnabled);
            QVERIFY(lists.contains("ethernetDeviceComboBox"));
            QCOMPARE(lists.value("ethernetDeviceComboBox"), QStringList());
            QVERIFY2(info.startsWith(QStringLiteral("Vector XL library is not installed, no Vector channels: "
                                                    "/nonexistent/libvxlapi64.so")),
                     qPrintable(info));
        }
        KyReference<KyEthernetSource> s = newSource();
        QCOMPARE(s->getDeviceList(), QStringList());
        KyReference<KyTimerBase> clock(new KyTimer);
        s->prepare(clock.data());
        QVERIFY(QTest::qWaitFor([this] { return !m_log.isEmpty(); }, 3000));
        stopAndWait(s.data());
        QVERIFY2(m_log.first().contains(QStringLiteral("ERROR: failed to open XL Ethernet device: Vector XL library "
                                                         "is not installed, no Vector channels: "
                                                         "/nonexistent/libvxlapi64.so: cannot open shared object file")),
                 qPrintable(m_log.join('\n')));
    }
};

QTEST_MAIN(TestKyVXLEthernetSource)
#include "tst_kyvxlethernetsource.moc"
