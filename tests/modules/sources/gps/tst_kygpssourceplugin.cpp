// The GPS source plug-in: its descriptor in the source factory and the "New
// GPS Source" dialog, answered offscreen through the dialog runner, with the
// serial ports from a device list the test gives the enumerator. Main
// thread.
#include "kydbccomponentfactory.h"
#include "kygpsdeviceenumerator.h"
#include "kygpssource.h"
#include "kysaedbccomponent.h"
#include "kysaesourcedbcinterface.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtXml/QDomDocument>

namespace {

using TtyDevice = KyGPSDeviceEnumerator::TtyDevice;

TtyDevice usbPort(const QString& name, const QString& model)
{
    TtyDevice tty;
    tty.subsystem = QStringLiteral("tty");
    tty.sysName = name;
    tty.devNode = QStringLiteral("/dev/") + name;
    tty.hasHardwareParent = true;
    tty.properties.insert(QStringLiteral("ID_BUS"), QStringLiteral("usb"));
    tty.properties.insert(QStringLiteral("ID_MODEL"), model);
    return tty;
}

// Two receivers; the first is the one an unchanged dialog picks.
const QList<TtyDevice> TwoPorts = {usbPort(QStringLiteral("ttyACM0"), QStringLiteral("u-blox 7")),
                                   usbPort(QStringLiteral("ttyUSB1"), QStringLiteral("SiRF Star IV"))};

// Finds a widget of the form by object name and type, at any depth below the dialog. Callers use
// the result at once, without a null check, so the name must exist in the form with a matching
// class; the warning puts the missing name in the log.
template <class W>
W* child(QDialog* d, const char* name)
{
    W* w = d->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

// Looks the button up by its standard role, so the tests do not depend on its label.
QPushButton* okButton(QDialog* d)
{
    return child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok);
}

// The source's attributes as it saves them in the project file.
QMap<QString, QString> savedAttributes(KyDataSource* source)
{
    // The element is never inserted into the document, which only serves to create it. QDom
    // elements share their data, so what save() writes is visible through this handle.
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Source"));
    source->save(doc, element);
    // Looking up a missing key yields an empty string, which compares equal to "". A test that
    // cares whether an attribute is absent has to ask contains(), as acceptUntouched() does for
    // network_source.
    QMap<QString, QString> out;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        out.insert(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
    return out;
}

// A bus source that takes signal databases: a bus-network candidate.
class DBCSource : public KyTestPacketSource, public KySAESourceDBCInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface)
public:
    // Gives the project to the base class and keeps its own pointer as well, which getProject()
    // returns for the interface.
    explicit DBCSource(KyProject* project) : KyTestPacketSource(project, 11), m_project(project) {}
    KyProject* getProject() override { return m_project; }
    // Reports no attached database, and attaching or detaching changes nothing. The database that
    // busNetworkStaysDisabled() expects in the dialog is therefore the one added to the project.
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override { return {}; }
    void attachDBC(KyReference<KyCANDBC>) override {}
    void detachDBC(KyReference<KyCANDBC>) override {}
    bool sendSAEData(KySAEData*) override { return false; }

private:
    // Not owned: the source must not be asked for its project once the fixture has released it.
    KyProject* const m_project;
};

// One 8-byte message with id 256 that carries a signed, little-endian 32-bit signal from bit 0.
// The factor is 1E-007, so a raw value of 900000000 stands for 90 degrees, the upper end of the
// stated range.
const QByteArray SmallDBC = "VERSION \"\"\n\nBU_: ECU\n\nBO_ 256 Position: 8 ECU\n"
                            " SG_ Latitude : 0|32@1- (1E-007,0) [-90|90] \"deg\" Vector__XXX\n";

} // namespace

// Most tests pass create() a callback that works on the open dialog and returns its result code.
// The callbacks only record what they see in local variables, and the checks follow after
// create(): QVERIFY and QCOMPARE leave with a plain return, which does not compile in a lambda
// returning int.
class TestKyGPSSourcePlugin : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // A fresh project for each test and each data row, so sources and databases added by one never
    // show up in the dialog of the next.
    KyReference<KyTestProject> m_project;
    // Borrowed from the source factory in initTestCase() and never deleted here. The tests compare
    // it by address with the descriptor of the sources they get.
    KySourceDescriptor* m_descriptor = nullptr;

    // Runs the dialog of the "gps-device" descriptor and returns the new source, or a null
    // reference if the callback rejects. If given, lists receives the entries of the combo boxes
    // by object name, and titles receives the two strings that acceptUntouched() compares.
    KyReference<KyGPSSource> create(std::function<int(QDialog*)> answer, QMap<QString, QStringList>* lists = nullptr,
                                    QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyGPSSource>(m_project.data(), "gps-device", std::move(answer), lists, titles);
    }

    // Returns a plain pointer that stays valid after the local reference is gone, because the
    // project holds the source from addDataSource() on. It must not be used once cleanup() has
    // released the project.
    KyUDPSocketSource* addUdpSource(const QString& name)
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.data()));
        source->setUserShortDisplayText(name);
        m_project->addDataSource(source.data());
        return source.data();
    }

private slots:
    void initTestCase()
    {
        // Before anything enumerates: the GPS sources keep the first list.
        KyGPSDeviceEnumerator::setDeviceLister([] { return TwoPorts; });
        // The descriptor lives in a plug-in, so the lookup by name below can only succeed after
        // this call.
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("gps-device"));
        // A failure here makes Qt Test skip all test functions, which is why they use m_descriptor
        // without checking it.
        QVERIFY2(m_descriptor, "gps_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("GPS device"));
        QVERIFY(!m_descriptor->getIcon().isNull());
    }
    void init()
    {
        // Set again for every test and data row, because groupsPerKind() replaces the lister with
        // one that returns no ports.
        KyGPSDeviceEnumerator::setDeviceLister([] { return TwoPorts; });
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        // The project goes before the directory whose path it was given. Qt Test calls cleanup()
        // after a failed test too, so no test has to tidy up on its own early exits.
        m_project.reset();
        m_dir.reset();
    }
    void cleanupTestCase() { KyGPSDeviceEnumerator::setDeviceLister({}); }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libgps_source.so");
        // A second loader for the library the factory has already loaded. Qt keeps one root object
        // per plug-in library, so instance() must return the very descriptor the factory handed
        // out, not a second one.
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.GPS"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyGPSSourceDescriptor"));
        // QCOMPARE needs the same type on both sides, hence the cast to the base class.
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // Accepted unchanged: the first serial port with the form's defaults,
    // and the project takes the source as the add-source menu hands it over.
    void acceptUntouched()
    {
        QMap<QString, QStringList> lists;
        QStringList titles;
        bool okEnabled = false;
        const KyReference<KyGPSSource> s = create(
            [&](QDialog* d) {
                // Read while the dialog is open, since its widgets are only within reach inside
                // the callback.
                okEnabled = okButton(d)->isEnabled();
                return int(QDialog::Accepted);
            },
            &lists, &titles);
        QVERIFY(s);
        QVERIFY(okEnabled);
        QCOMPARE(titles, (QStringList{"New GPS Source", "NewGPSSourceDialog"}));
        // Each entry is the model followed by the port name in brackets, in the order of the
        // device list.
        QCOMPARE(lists.value("deviceListComboBox"), (QStringList{"u-blox 7 (ttyACM0)", "SiRF Star IV (ttyUSB1)"}));
        QCOMPARE(lists.value("baudRateComboBox"),
                 (QStringList{"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
        QCOMPARE(lists.value("parityComboBox"), (QStringList{"None", "Even", "Odd", "Mark", "Space"}));
        QCOMPARE(lists.value("networkSourceComboBox"), QStringList{"Direct connection"});
        QCOMPARE(s->getDescriptor(), m_descriptor);

        const QMap<QString, QString> saved = savedAttributes(s.data());
        QCOMPARE(saved.value("device_address"), QStringLiteral("RS232:///dev/ttyACM0"));
        QCOMPARE(saved.value("device_description"), QStringLiteral("u-blox 7"));
        QCOMPARE(saved.value("baud_rate"), QStringLiteral("4800"));
        QCOMPARE(saved.value("data_bits"), QStringLiteral("8"));
        QCOMPARE(saved.value("parity"), QStringLiteral("0"));
        QCOMPARE(saved.value("stop_bits"), QStringLiteral("1"));
        QCOMPARE(saved.value("proprietary_command_set"), QStringLiteral("0"));
        QCOMPARE(saved.value("update_rate_in_ms"), QStringLiteral("1000"));
        // With "Direct connection" chosen, the attribute must be missing altogether; comparing its
        // value with an empty string would not show that.
        QVERIFY(!saved.contains("network_source"));

        // The project must list the source exactly once, and as the same object that create()
        // returned.
        m_project->addDataSource(s.data());
        QCOMPARE(m_project->getDataSourceList().size(), 1);
        QCOMPARE(m_project->getDataSourceList().first().data(), static_cast<KyDataSource*>(s.data()));
    }

    // Rejecting the dialog must give a null reference, not a source with default settings.
    void cancelCreatesNothing()
    {
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
    }

    // Which settings each connection kind switches on, and whether OK can be
    // pressed right after choosing it with empty host and port fields.
    void groupsPerKind_data()
    {
        // The letters in "enabled" must follow the order of the groups array in groupsPerKind(),
        // since the strings are compared as a whole: the network row has to read "NPD", not "PND".
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("devices");
        QTest::addColumn<QString>("enabled"); // N network, R RS232, L device list, P protocol, D device
        QTest::addColumn<bool>("ok");
        QTest::newRow("system") << "systemLocationServiceButton" << true << "" << true;
        // Without serial ports only another choice enables OK.
        QTest::newRow("system, no serial port") << "systemLocationServiceButton" << false << "" << true;
        // With and without ports the same groups are enabled; only the OK button tells the two
        // serial rows apart.
        QTest::newRow("serial") << "serialConnectionButton" << true << "RLD" << true;
        QTest::newRow("serial, no serial port") << "serialConnectionButton" << false << "RLD" << false;
        QTest::newRow("network") << "networkConnectionButton" << true << "NPD" << false;
        QTest::newRow("eTesta") << "eTestaNetworkConnectionButton" << true << "N" << false;
        // The only network kind that allows OK at once, because choosing it fills in a host and a
        // port.
        QTest::newRow("gpsd (defaults filled in)") << "gpsdConnectionButton" << true << "N" << true;
    }
    void groupsPerKind()
    {
        QFETCH(QString, button);
        QFETCH(bool, devices);
        QFETCH(QString, enabled);
        QFETCH(bool, ok);
        // Has to happen before create() opens the dialog. init() restores the two ports before the
        // next row.
        if (!devices)
            KyGPSDeviceEnumerator::setDeviceLister([] { return QList<TtyDevice>(); });
        QString seen;
        bool okSeen = false;
        // Starts as true so that the check below fails if the callback never ran.
        bool busEnabled = true;
        create([&](QDialog* d) {
            // Away and back, so that even the form's initial choice runs its slot.
            child<QRadioButton>(d, button == "serialConnectionButton" ? "networkConnectionButton"
                                                                      : "serialConnectionButton")
                ->setChecked(true);
            // A radio button only signals a change of state, so this runs the form's slot because
            // the lines above have just checked another button.
            child<QRadioButton>(d, qPrintable(button))->setChecked(true);
            const std::pair<const char*, char> groups[] = {{"networkSettingsGroupBox", 'N'},
                                                           {"portSettingsgroupBox", 'R'},
                                                           {"deviceListComboBox", 'L'},
                                                           {"protocolGroupBox", 'P'},
                                                           {"deviceGroupBox", 'D'}};
            // Appends the letter of each enabled group in array order. For the network kind, the
            // first, fourth and fifth entries match and give "NPD".
            for (const auto& g : groups) {
                // Takes disabled parents below the dialog into account but not the state of the
                // dialog itself, so a widget inside a disabled group counts as disabled.
                if (child<QWidget>(d, g.first)->isEnabledTo(d))
                    seen += QLatin1Char(g.second);
            }
            busEnabled = child<QGroupBox>(d, "busNetworkGroupBox")->isEnabledTo(d);
            okSeen = okButton(d)->isEnabled();
            return int(QDialog::Rejected);
        });
        QCOMPARE(seen, enabled);
        QVERIFY(!busEnabled);
        QCOMPARE(okSeen, ok);
    }

    // In every network kind, OK follows the host and port as they are edited.
    void okFollowsHostAndPort_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("network") << "networkConnectionButton";
        QTest::newRow("eTesta") << "eTestaNetworkConnectionButton";
        QTest::newRow("gpsd") << "gpsdConnectionButton";
    }
    void okFollowsHostAndPort()
    {
        QFETCH(QString, button);
        QList<bool> states;
        create([&](QDialog* d) {
            // Chosen before the fields are cleared: gpsd fills empty fields with its defaults, so
            // clearing them first would leave that row starting with OK enabled.
            child<QRadioButton>(d, qPrintable(button))->setChecked(true);
            auto* host = child<QLineEdit>(d, "networkLineEdit");
            auto* port = child<QLineEdit>(d, "networkPortLineEdit");
            host->setText(QString());
            port->setText(QString());
            states << okButton(d)->isEnabled();
            host->setText(QStringLiteral("127.0.0.1"));
            states << okButton(d)->isEnabled();
            port->setText(QStringLiteral("10110"));
            states << okButton(d)->isEnabled();
            host->setText(QString());
            states << okButton(d)->isEnabled();
            return int(QDialog::Rejected);
        });
        // In order: both fields empty, host only, host and port, port only. Only the third state
        // allows OK, so one filled field is never enough, whichever it is.
        QCOMPARE(states, (QList<bool>{false, false, true, false}));
    }

    // The bus network has nothing a GPS source could capture from: it stays
    // disabled even when the project offers a bus source and a database.
    void busNetworkStaysDisabled()
    {
        const QString path = m_dir->filePath(QStringLiteral("gps.dbc"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SmallDBC);
        // Closing flushes the text to disk; the factory opens the file by its path and needs all
        // of it there.
        file.close();
        KyReference<KyDBCComponent> dbc(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, {}));
        // (The cast also keeps the database library, whose loaders register
        // themselves, linked.)
        QVERIFY(qobject_cast<KySAEDBCComponent*>(dbc.data()));
        // Both candidates have to be in the project before the dialog opens, as this test expects
        // to find them in its lists.
        m_project->addDBC(dbc.data());
        KyReference<DBCSource> bus(new DBCSource(m_project.data()));
        m_project->addDataSource(bus.data());

        QMap<QString, QStringList> lists;
        // Starts as true, so a callback that never ran cannot pass for a disabled button.
        bool busButtonEnabled = true;
        create(
            [&](QDialog* d) {
                busButtonEnabled = child<QRadioButton>(d, "busNetworkConnectionButton")->isEnabled();
                return int(QDialog::Rejected);
            },
            &lists);
        // The lists show that the dialog did find the source and the database. Without this, the
        // button could be disabled merely for want of candidates.
        QCOMPARE(lists.value("sourceComboBox"), QStringList{bus->getObjectText()});
        QCOMPARE(lists.value("dbcComboBox").size(), 1);
        QVERIFY(!busButtonEnabled);
    }

    // The connection the dialog yields, as the created source saves it.
    void connections_data()
    {
        // Each row gives the host and port typed before the connection kind is chosen. Empty
        // strings leave the fields empty, which is what lets the gpsd rows show the defaults: with
        // "gpsbox" and no port, the host stays and only 2947 is added.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("description");
        QTest::newRow("system") << "systemLocationServiceButton" << false << "" << ""
                                << "SYSTEM://service@local" << "System @ Local";
        QTest::newRow("serial, second port") << "serialConnectionButton" << false << "" << ""
                                             << "RS232:///dev/ttyUSB1" << "SiRF Star IV";
        QTest::newRow("TCP") << "networkConnectionButton" << false << "127.0.0.1" << "10110"
                             << "TCP://127.0.0.1:10110" << "TCP connection @127.0.0.1:10110";
        QTest::newRow("UDP") << "networkConnectionButton" << true << "127.0.0.1" << "10110"
                             << "UDP://127.0.0.1:10110" << "UDP connection @127.0.0.1:10110";
        QTest::newRow("eTesta") << "eTestaNetworkConnectionButton" << false << "127.0.0.1" << "4002"
                                << "ETESTA://127.0.0.1:4002" << "";
        QTest::newRow("gpsd, empty fields") << "gpsdConnectionButton" << false << "" << ""
                                            << "GPSD://localhost:2947" << "GPSD connection @localhost:2947";
        QTest::newRow("gpsd, typed host kept") << "gpsdConnectionButton" << false << "gpsbox" << ""
                                               << "GPSD://gpsbox:2947" << "GPSD connection @gpsbox:2947";
    }
    void connections()
    {
        QFETCH(QString, button);
        QFETCH(bool, udp);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, url);
        QFETCH(QString, description);
        const KyReference<KyGPSSource> s = create([&](QDialog* d) {
            // Set in every row, whatever its kind. The serial row thus gets the second port, and
            // the other rows show that a selected port does not leak into their address.
            child<QComboBox>(d, "deviceListComboBox")->setCurrentIndex(1);
            child<QLineEdit>(d, "networkLineEdit")->setText(host);
            child<QLineEdit>(d, "networkPortLineEdit")->setText(port);
            child<QRadioButton>(d, udp ? "udpProtocolButton" : "tcpProtocolButton")->setChecked(true);
            // Must come after the texts: gpsd fills in its defaults when it is chosen, and setting
            // a row's empty strings afterwards would wipe them out.
            child<QRadioButton>(d, qPrintable(button))->setChecked(true);
            // Accepts only where a user could press OK. Otherwise create() returns null and the
            // check of s below fails.
            return okButton(d)->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        QVERIFY(s);
        QCOMPARE(s->getDeviceAddress(), url);
        // The eTesta row expects an empty description, which this comparison also accepts if the
        // attribute is not saved at all.
        QCOMPARE(savedAttributes(s.data()).value("device_description"), description);
    }

    // The gpsd defaults are filled in once: cleared fields stay empty when
    // gpsd is chosen again.
    void gpsdDefaultsOnlyOnce()
    {
        QStringList texts;
        create([&](QDialog* d) {
            auto* host = child<QLineEdit>(d, "networkLineEdit");
            auto* port = child<QLineEdit>(d, "networkPortLineEdit");
            child<QRadioButton>(d, "gpsdConnectionButton")->setChecked(true);
            texts << host->text() << port->text();
            host->clear();
            port->clear();
            // The detour over the serial kind is needed because checking a button that is already
            // checked signals nothing, so the gpsd slot would not run a second time.
            child<QRadioButton>(d, "serialConnectionButton")->setChecked(true);
            child<QRadioButton>(d, "gpsdConnectionButton")->setChecked(true);
            texts << host->text() << port->text();
            return int(QDialog::Rejected);
        });
        // The first pair was read after the first choice of gpsd, the second after clearing the
        // fields and choosing it again.
        QCOMPARE(texts, (QStringList{"localhost", "2947", "", ""}));
    }

    // The parity reaches the source by name: the source lists Mark and Space
    // the other way round.
    void parityByName_data()
    {
        QTest::addColumn<QString>("parity");
        for (const char* name : {"None", "Even", "Odd", "Mark", "Space"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void parityByName()
    {
        QFETCH(QString, parity);
        const KyReference<KyGPSSource> s = create([&](QDialog* d) {
            // Selects the entry with this text. The position alone would not do: Mark is index 3
            // in the dialog's list, and the same index in the source's list may be another parity.
            child<QComboBox>(d, "parityComboBox")->setCurrentText(parity);
            return int(QDialog::Accepted);
        });
        QVERIFY(s);
        // Turns the source's index back into a name through the source's own list. An index out of
        // range gives an empty string, so it fails the comparison instead of reading past the
        // list.
        QCOMPARE(s->getParityList().value(s->getParityIndex()), parity);
    }

    void serialAndDeviceSettingsReachTheSource()
    {
        const KyReference<KyGPSSource> s = create([&](QDialog* d) {
            // The values chosen here all differ from the defaults seen in acceptUntouched() (4800,
            // 8, 1, 0 and 1000), so none of the checks below can pass on a setting that was not
            // carried over.
            child<QComboBox>(d, "baudRateComboBox")->setCurrentText(QStringLiteral("115200"));
            child<QComboBox>(d, "dataComboBox")->setCurrentText(QStringLiteral("7"));
            child<QComboBox>(d, "stopBitsComboBox")->setCurrentText(QStringLiteral("2"));
            child<QComboBox>(d, "propietaryCommandSetComboBox")->setCurrentText(QStringLiteral("SiRF"));
            auto* rate = child<QSpinBox>(d, "updateRateSpinBox");
            // A wrong range or step rejects the dialog, which gives a null source and fails the
            // test after create(), as the callback cannot use the test macros itself.
            if (rate->minimum() != 50 || rate->maximum() != 10000 || rate->singleStep() != 10)
                return int(QDialog::Rejected);
            // Lies within 50 to 10000; a spin box would silently clamp a value outside its range.
            rate->setValue(250);
            return int(QDialog::Accepted);
        });
        QVERIFY(s);
        const QMap<QString, QString> saved = savedAttributes(s.data());
        QCOMPARE(saved.value("baud_rate"), QStringLiteral("115200"));
        QCOMPARE(saved.value("data_bits"), QStringLiteral("7"));
        QCOMPARE(saved.value("stop_bits"), QStringLiteral("2"));
        // The command set is saved as a number, not by name: SiRF gives 2, the untouched form 0.
        QCOMPARE(saved.value("proprietary_command_set"), QStringLiteral("2"));
        QCOMPARE(saved.value("update_rate_in_ms"), QStringLiteral("250"));
    }

    // A socket source of the project chosen as the network source: host,
    // port and protocol are off while it is chosen, and it becomes the GPS
    // source's network source.
    void networkSource()
    {
        // A source that is not a socket source. It is in the project but must not be offered, so
        // the list compared below has only two entries and the UDP source sits at index 1.
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        m_project->addDataSource(other.data());
        KyUDPSocketSource* udp = addUdpSource(QStringLiteral("U"));
        QMap<QString, QStringList> lists;
        QList<bool> hostEnabled;
        const KyReference<KyGPSSource> s = create(
            [&](QDialog* d) {
                child<QRadioButton>(d, "networkConnectionButton")->setChecked(true);
                child<QLineEdit>(d, "networkLineEdit")->setText(QStringLiteral("127.0.0.1"));
                child<QLineEdit>(d, "networkPortLineEdit")->setText(QStringLiteral("10110"));
                auto* list = child<QComboBox>(d, "networkSourceComboBox");
                list->setCurrentIndex(1);
                // The first three values are read with the UDP source chosen and must be false.
                // The fourth, read after going back to the direct connection, must be true: the
                // lock on the host field is undone.
                hostEnabled << child<QLineEdit>(d, "networkLineEdit")->isEnabled()
                            << child<QLineEdit>(d, "networkPortLineEdit")->isEnabled()
                            << child<QGroupBox>(d, "protocolGroupBox")->isEnabled();
                list->setCurrentIndex(0);
                hostEnabled << child<QLineEdit>(d, "networkLineEdit")->isEnabled();
                // Chosen again so that the dialog is accepted with the UDP source, not with the
                // direct connection just tried.
                list->setCurrentIndex(1);
                return int(QDialog::Accepted);
            },
            &lists);
        QVERIFY(s);
        QCOMPARE(lists.value("networkSourceComboBox"), (QStringList{"Direct connection", udp->getObjectText()}));
        QCOMPARE(hostEnabled, (QList<bool>{false, false, false, true}));
        QCOMPARE(s->getParentSource().data(), static_cast<KySource*>(udp));
        // The host and port typed before the fields were disabled still form the address; the
        // network source is kept beside it, not in its place.
        QCOMPARE(s->getDeviceAddress(), QStringLiteral("TCP://127.0.0.1:10110"));
    }

    // The session importer's source takes the first serial port; a source
    // from the project file is what was saved.
    void newInstanceAndLoad()
    {
        // No dialog is involved here. The reference keeps the new source alive until the end of
        // the test, also after gps is pointed at the loaded one.
        const KyReference<KyDataSource> fresh(m_descriptor->newInstance(m_project.data()));
        auto* gps = qobject_cast<KyGPSSource*>(fresh.data());
        QVERIFY(gps);
        QCOMPARE(gps->getDeviceAddress(), QStringLiteral("RS232:///dev/ttyACM0"));
        // Differs from the dialog's default of 1000, so finding 200 after loading shows that the
        // value came from the saved element.
        gps->setUpdateRateInMs(200);

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        gps->save(doc, element);
        // Loads from the element just written, without a project file in between. The result is a
        // second source, independent of the first.
        const KyReference<KyDataSource> loaded(m_descriptor->load(m_project.data(), element));
        gps = qobject_cast<KyGPSSource*>(loaded.data());
        QVERIFY(gps);
        QCOMPARE(gps->getDeviceAddress(), QStringLiteral("RS232:///dev/ttyACM0"));
        QCOMPARE(savedAttributes(gps).value("update_rate_in_ms"), QStringLiteral("200"));
        QCOMPARE(gps->getDescriptor(), m_descriptor);
    }
};

// Supplies the application object that widgets need and runs the private slots as tests. The moc
// file is included below because classes with Q_OBJECT are defined in this source file itself.
QTEST_MAIN(TestKyGPSSourcePlugin)
#include "tst_kygpssourceplugin.moc"
