/*
 * Drives the LIN source plug-in through the process-wide source and driver factories, from
 * descriptor lookup and dialog answers to saving and loading. One project and one descriptor, set
 * up in initTestCase, serve the whole run, and dialog runs go through create(), which returns an
 * empty reference when no source came out. Qt Test runs the slots in declaration order, and the
 * order matters: noChannels destroys the driver that the earlier tests look up.
 */
#include <QtTest/QtTest>

#include "kylinsource.h"
#include "kylintestdriver.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogprovider.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtXml/QDomDocument>

// The LIN source plug-in: its descriptor in the source factory and the
// "New LIN source" dialog, answered offscreen through the dialog runner.

namespace {

// Searches the factory's list anew at each call and gives null when no driver has the name. The
// tests dereference the result directly, relying on the check in initTestCase.
KyLINDriver* virtualDriver()
{
    for (KyLINDriver* d : KyLINDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-lin-driver"))
            return d;
    }
    return nullptr;
}

} // namespace

class TestKyLINSourcePlugin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    // Borrowed pointer, not deleted here. Tests compare it by identity to show that loader,
    // factory and sources share one descriptor.
    KySourceDescriptor* m_descriptor = nullptr;

    // Runs create with one answer; the dialog's lists end up in *lists.
    KyReference<KyLINSource> create(std::function<int(QDialog*)> answer, QMap<QString, QStringList>* lists = nullptr,
                                    QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyLINSource>(m_project.data(), "lin-device", std::move(answer), lists, titles);
    }

private slots:
    void initTestCase()
    {
        // Plug-ins have to be loaded before the lookup by name below can find the descriptor.
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("lin-device"));
        QVERIFY2(m_descriptor, "lin_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("LIN device"));
        QVERIFY(m_descriptor->isAvailableInMenu());
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them meets a
        // null driver.
        QVERIFY(virtualDriver());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }

    void pluginEntryKeepsOneDescriptor()
    {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/liblin_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.LIN"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyLINSourceDescriptor"));
        // A second loader on a library already loaded in the process yields the same root object,
        // so the pointer equals the factory's descriptor. Asking once more must not make another.
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // Accepting untouched: a master with automatic bit rate on the first
    // channel of the list.
    void acceptUntouched()
    {
        QMap<QString, QStringList> lists;
        QStringList titles;
        const KyReference<KyLINSource> s = create([](QDialog*) { return int(QDialog::Accepted); }, &lists, &titles);
        QVERIFY(s);
        QCOMPARE(titles, (QStringList{"New LIN source", "NewLINSource"}));
        QCOMPARE(lists.value("linDeviceComboBox").first(), QStringLiteral("Virtual LIN channel 0"));
        QCOMPARE(lists.value("linDeviceComboBox").size(), 4);
        QCOMPARE(lists.value("linMasterSlaveCombo"), (QStringList{"Master", "Slave"}));
        QCOMPARE(lists.value("bitrateComboBox"),
                 (QStringList{"Auto", "2400", "4800", "9600", "14400", "38400", "57600"}));
        QCOMPARE(s->getDevice(), 0);
        QCOMPARE(s->getChannel().data(), virtualDriver()->getChannel(0));
        QVERIFY(s->isMaster());
        // Automatic bit rate is stored as 0, which is also the index of "Auto" in the list.
        QCOMPARE(s->getBitRate(), 0);
        QCOMPARE(s->getBitRateIndex(), 0);
    }

    void choices_data()
    {
        // mode and rate are combo box indexes, bitsPerSecond is the number shown at that rate
        // index. Rate 4, for example, is the fifth entry after Auto, 2400, 4800 and 9600, hence
        // 14400.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bitsPerSecond");
        QTest::newRow("slave, 14400") << 1 << 4 << 14400;
        QTest::newRow("master, 38400") << 0 << 5 << 38400;
        QTest::newRow("slave, 57600") << 1 << 6 << 57600;
        QTest::newRow("master, 2400") << 0 << 1 << 2400;
    }

    void choices()
    {
        QFETCH(int, mode);
        QFETCH(int, rate);
        QFETCH(int, bitsPerSecond);
        const KyReference<KyLINSource> s = create([&](QDialog* d) {
            // Index 2 differs from the preselected first channel, so the device number checked
            // below must come from this choice.
            d->findChild<QComboBox*>("linDeviceComboBox")->setCurrentIndex(2);
            d->findChild<QComboBox*>("linMasterSlaveCombo")->setCurrentIndex(mode);
            d->findChild<QComboBox*>("bitrateComboBox")->setCurrentIndex(rate);
            return int(QDialog::Accepted);
        });
        QVERIFY(s);
        QCOMPARE(s->getDevice(), 2);
        QCOMPARE(s->getMode(), mode);
        QCOMPARE(s->getBitRate(), bitsPerSecond);
    }

    // A driver with a lower priority order comes first; the second entry
    // gives device number 1.
    void driversInPriorityOrder()
    {
        // Declared before the source, so it outlives it, and local, so that it is gone before
        // newInstanceAndLoad, which expects device 3 to be the virtual driver's channel 3.
        KyTestLINDriver first(QStringLiteral("test-lin-first"), 10);
        first.addChannel(QStringLiteral("Alpha"));
        QMap<QString, QStringList> lists;
        const KyReference<KyLINSource> s = create(
            [](QDialog* d) {
                d->findChild<QComboBox*>("linDeviceComboBox")->setCurrentIndex(1);
                return int(QDialog::Accepted);
            },
            &lists);
        QCOMPARE(lists.value("linDeviceComboBox").mid(0, 2),
                 (QStringList{"Alpha", "Virtual LIN channel 0"}));
        QVERIFY(s);
        // Device numbers run across the channels of all drivers, not within one: Alpha takes 0, so
        // the virtual driver's channel 0 becomes device 1.
        QCOMPARE(s->getDevice(), 1);
        QCOMPARE(s->getChannel().data(), virtualDriver()->getChannel(0));
    }

    void cancelled()
    {
        KyTestDialogProvider dialogs;
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
        // An empty result alone would not tell a cancel from an error; no request means that no
        // message was raised.
        QCOMPARE(dialogs.requests.size(), 0);
    }

    // newInstance and load through the factory, by the element's type.
    void newInstanceAndLoad()
    {
        KyReference<KyDataSource> fresh(KySourceFactory::instance()->newInstance("lin-device", m_project.data()));
        auto* lin = qobject_cast<KyLINSource*>(fresh.data());
        QVERIFY(lin);
        // Device number 0 is also a valid first channel, so only the empty channel shows that
        // nothing is chosen yet.
        QVERIFY(!lin->getChannel());
        QCOMPARE(lin->getDevice(), 0);

        const KyReference<KyLINSource> made = create([](QDialog* d) {
            // Channel 3 and slave mode both differ from the defaults of 0, so the values read back
            // below can only come from the saved element.
            d->findChild<QComboBox*>("linDeviceComboBox")->setCurrentIndex(3);
            d->findChild<QComboBox*>("linMasterSlaveCombo")->setCurrentIndex(1);
            return int(QDialog::Accepted);
        });
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        made->save(doc, e);
        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), e));
        lin = qobject_cast<KyLINSource*>(loaded.data());
        QVERIFY(lin);
        QCOMPARE(lin->getDevice(), 3);
        QCOMPARE(lin->getChannel().data(), virtualDriver()->getChannel(3));
        QCOMPARE(lin->getMode(), 1);
        QCOMPARE(lin->getDescriptor(), m_descriptor);
    }

    // Last: without any LIN channel (the virtual driver destroyed) the
    // dialog is not shown and the user reads why.
    void noChannels()
    {
        // Deleting the driver also takes it off the factory's list, as the next check confirms.
        // This cannot be undone within the run, so virtualDriver() gives null from here on.
        delete virtualDriver();
        QCOMPARE(KyLINDriverFactory::instance()->getChannelList().size(), 0);
        KyTestDialogProvider dialogs;
        QStringList titles;
        // The answer would accept the dialog, so an empty result together with no recorded title
        // shows that it never opened.
        QVERIFY(!create([](QDialog*) { return int(QDialog::Accepted); }, nullptr, &titles));
        QCOMPARE(titles, QStringList());
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].kind, KyTestDialogProvider::Request::Message);
        QCOMPARE(dialogs.requests[0].messageKind, int(KyDialogProvider::Critical));
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.requests[0].text, QStringLiteral("No LIN devices found"));
    }

    // Releases the project while the temporary directory it was given still exists; m_dir removes
    // that directory when the test object is destroyed.
    void cleanupTestCase() { m_project.reset(); }
};

QTEST_MAIN(TestKyLINSourcePlugin)
#include "tst_kylinsourceplugin.moc"
