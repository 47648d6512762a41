/*
 * Tests the FlexRay source plug-in from loading to teardown, using fake drivers in place of
 * hardware. Qt Test runs the slots in declaration order and they share one project, one descriptor
 * and the drivers, so the order matters: setup leaves a driver without channels, noChannels checks
 * that state and then adds the driver with three channels that the later tests choose from.
 * Sources come either from the dialog, through the create helper, or straight from the factory.
 */
#include <QtTest/QtTest>

#include "kyflexraysource.h"
#include "kyflexraytestdriver.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogprovider.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtXml/QDomDocument>

#include <memory>

// The FlexRay source plug-in: its descriptor in the source factory and the
// "New FlexRay source" dialog, answered offscreen through the dialog runner.

class TestKyFlexRaySourcePlugin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    // Obtained from the factory and not deleted here; it stays null until initTestCase has loaded
    // the plug-ins.
    KySourceDescriptor* m_descriptor = nullptr;
    std::unique_ptr<KyTestFlexRayDriver> m_empty;
    // Null until the end of noChannels; the tests after it dereference this pointer when they
    // compare channels.
    std::unique_ptr<KyTestFlexRayDriver> m_driver;

    // Runs create with one answer; the dialog's lists end up in *lists.
    KyReference<KyFlexRaySource> create(std::function<int(QDialog*)> answer,
                                        QMap<QString, QStringList>* lists = nullptr, QStringList* titles = nullptr)
    {
        // The answer callback runs while the dialog exists, so it can set the combo boxes before
        // returning the dialog's result. The reference is null when no source was made.
        return kyTestCreateSource<KyFlexRaySource>(m_project.data(), "flexray-device", std::move(answer), lists,
                                                   titles);
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        // Looked up by name, so loadPlugins has to come first.
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("flexray-device"));
        QVERIFY2(m_descriptor, "flexray_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("FlexRay device"));
        QVERIFY(m_descriptor->isAvailableInMenu());
        QVERIFY(!m_descriptor->getIcon().pixmap(16, 16).isNull());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
        // Only the drivers of this test: any loaded one goes.
        qDeleteAll(KyFlexRayDriverFactory::instance()->getDriverList());
        m_empty.reset(new KyTestFlexRayDriver(QStringLiteral("test-fr-empty"), {}));
    }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libflexray_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.FlexRay"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyFlexRaySourceDescriptor"));
        // A plug-in has one root object per loaded library, so this second loader yields the very
        // object that the factory holds as descriptor.
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // A driver without channels adds no entries: with no channel at all the
    // dialog is not shown and the user reads why.
    void noChannels()
    {
        // Holds only while m_empty is the sole driver, which is why the driver with channels is
        // created at the end of this test.
        QCOMPARE(KyFlexRayDriverFactory::instance()->getChannelList().size(), 0);
        KyTestDialogProvider dialogs;
        QStringList titles;
        QVERIFY(!create([](QDialog*) { return int(QDialog::Accepted); }, nullptr, &titles));
        // An empty title list proves that no dialog was opened; the accepting answer was never
        // used.
        QCOMPARE(titles, QStringList());
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].kind, KyTestDialogProvider::Request::Message);
        QCOMPARE(dialogs.requests[0].messageKind, int(KyDialogProvider::Critical));
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.requests[0].text, QStringLiteral("No FlexRay devices found"));
        m_driver.reset(new KyTestFlexRayDriver(QStringLiteral("test-fr"), {"CC-0", "CC-1", "CC-2"}));
    }

    // Accepting untouched: the first channel at 2500 kbit/s.
    void acceptUntouched()
    {
        QMap<QString, QStringList> lists;
        QStringList titles;
        const KyReference<KyFlexRaySource> s =
            create([](QDialog*) { return int(QDialog::Accepted); }, &lists, &titles);
        QVERIFY(s);
        QCOMPARE(titles, (QStringList{"New FlexRay source", "NewFlexRaySource"}));
        QCOMPARE(lists.value("flexrayDeviceCombo"), (QStringList{"CC-0", "CC-1", "CC-2"}));
        QCOMPARE(lists.value("bitrateCombo"), (QStringList{"2.5 Mbit", "5 Mbit", "10 Mbit"}));
        QCOMPARE(s->getDevice(), 0);
        // Compares the channel object itself, not just its index, so the source must refer to the
        // driver's own channel.
        QCOMPARE(s->getChannel().data(), m_driver->getChannel(0));
        QCOMPARE(s->getBaudrate(), 2500);
    }

    void choices_data()
    {
        // device and rate are combo box indexes, while kbps is the resulting rate: rate index 1 is
        // "5 Mbit" and must give 5000.
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("kbps");
        QTest::newRow("CC-1, 5 Mbit") << 1 << 1 << 5000;
        QTest::newRow("CC-2, 10 Mbit") << 2 << 2 << 10000;
    }

    void choices()
    {
        QFETCH(int, device);
        QFETCH(int, rate);
        const KyReference<KyFlexRaySource> s = create([&](QDialog* d) {
            d->findChild<QComboBox*>("flexrayDeviceCombo")->setCurrentIndex(device);
            d->findChild<QComboBox*>("bitrateCombo")->setCurrentIndex(rate);
            return int(QDialog::Accepted);
        });
        QVERIFY(s);
        QCOMPARE(s->getDevice(), device);
        QCOMPARE(s->getChannel().data(), m_driver->getChannel(device));
        // QTEST takes the expected value from the kbps column of the current row, so it needs no
        // QFETCH.
        QTEST(s->getBaudrate(), "kbps");
    }

    void cancelled()
    {
        // Must exist before create runs, to record any message: cancelling returns null silently,
        // unlike the case without channels.
        KyTestDialogProvider dialogs;
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
        QCOMPARE(dialogs.requests.size(), 0);
    }

    // newInstance and load through the factory, by the element's type.
    void newInstanceAndLoad()
    {
        KyReference<KyDataSource> fresh(KySourceFactory::instance()->newInstance("flexray-device", m_project.data()));
        auto* fr = qobject_cast<KyFlexRaySource*>(fresh.data());
        QVERIFY(fr);
        // Device 0 alone does not mean a channel is chosen; a fresh source has index 0 and a null
        // channel.
        QVERIFY(!fr->getChannel());
        QCOMPARE(fr->getDevice(), 0);

        // Channel 2 and 5000 kbit/s both differ from the untouched dialog's 0 and 2500, so a value
        // lost in saving or loading would show.
        const KyReference<KyFlexRaySource> made = create([](QDialog* d) {
            d->findChild<QComboBox*>("flexrayDeviceCombo")->setCurrentIndex(2);
            d->findChild<QComboBox*>("bitrateCombo")->setCurrentIndex(1);
            return int(QDialog::Accepted);
        });
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        made->save(doc, e);
        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), e));
        fr = qobject_cast<KyFlexRaySource*>(loaded.data());
        QVERIFY(fr);
        QCOMPARE(fr->getDevice(), 2);
        QCOMPARE(fr->getChannel().data(), m_driver->getChannel(2));
        QCOMPARE(fr->getBaudrate(), 5000);
        QCOMPARE(fr->getDescriptor(), m_descriptor);
    }

    void cleanupTestCase()
    {
        // The project reference is released before the drivers. Left to the destructor, members
        // would go in reverse declaration order, drivers first, while project and sources could
        // still refer to their channels.
        m_project.reset();
        m_driver.reset();
        m_empty.reset();
    }
};

QTEST_MAIN(TestKyFlexRaySourcePlugin)
#include "tst_kyflexraysourceplugin.moc"
