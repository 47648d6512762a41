// The Victron Energy device source plug-in: its descriptor in the source
// factory, the "New Victron Energy Device Source" dialog (answered offscreen
// through the dialog runner) and the values it hands to the new source, the
// parity by its name; a project element read back through the factory.
// Main thread.
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestserialports.h"
#include "kytestsourcedialog.h"
#include "kyvictronedsource.h"
#include "serial/kyserialportsettings.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtXml/QDomDocument>

namespace {

QComboBox* box(QDialog* d, const char* name)
{
    auto* b = d->findChild<QComboBox*>(QLatin1String(name));
    if (!b)
        qWarning("no widget %s", name);
    return b;
}

KySerialPortInfo port(const QString& name)
{
    return KySerialPortInfo(name, QStringLiteral("/dev/") + name, QStringLiteral("Port ") + name);
}

} // namespace

class TestKyVictronEdSourcePlugin : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    KyReference<KyVictronEdSource> create(std::function<int(QDialog*)> answer,
                                          QMap<QString, QStringList>* lists = nullptr,
                                          QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyVictronEdSource>(m_project.data(), "victron-energy-device", std::move(answer),
                                                     lists, titles);
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("victron-energy-device"));
        QVERIFY2(m_descriptor, "victroned_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("Victron Energy device"));
    }
    void init()
    {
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
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libvictroned_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.VictronED"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyVictronEdDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
        // The descriptor built the table of values.
        QCOMPARE(KyVictronEdSource::getFieldNameList().size(), 29);
    }

    // Untouched, the dialog gives 4800 bit/s, 8 data bits, no parity, one
    // stop bit and the first port listed.
    void defaults()
    {
        KyTestSerialPorts ports;
        ports.add(port(QStringLiteral("ttyA")));
        ports.add(port(QStringLiteral("ttyB")));
        QMap<QString, QStringList> lists;
        QStringList titles;
        const KyReference<KyVictronEdSource> source =
            create([](QDialog*) { return int(QDialog::Accepted); }, &lists, &titles);
        QVERIFY(source);
        QCOMPARE(titles, (QStringList{"New Victron Energy Device Source", "NewVictronEdSourceDialog"}));
        QCOMPARE(lists.value("deviceListComboBox"), (QStringList{"ttyA Port ttyA", "ttyB Port ttyB"}));
        QCOMPARE(lists.value("baudRateComboBox"), KySerialPortSettings::baudRateList());
        QCOMPARE(lists.value("parityComboBox"), (QStringList{"None", "Even", "Odd", "Mark", "Space"}));
        QCOMPARE(source->getBaudRateIndex(), 1);
        QCOMPARE(source->getDataBitsIndex(), 3);
        QCOMPARE(source->getParityIndex(), 0);
        QCOMPARE(source->getStopBitsIndex(), 0);
        QCOMPARE(source->getDevice(), 0);
        QCOMPARE(source->getDescriptor(), m_descriptor);
    }

    // The dialog lists Mark before Space, the source Space before Mark: the
    // source gets the index of the parity of the same name.
    void parityByName_data()
    {
        QTest::addColumn<int>("dialogIndex");
        QTest::addColumn<QString>("parity");
        QTest::newRow("None") << 0 << "None";
        QTest::newRow("Even") << 1 << "Even";
        QTest::newRow("Odd") << 2 << "Odd";
        QTest::newRow("Mark") << 3 << "Mark";
        QTest::newRow("Space") << 4 << "Space";
    }
    void parityByName()
    {
        QFETCH(int, dialogIndex);
        QFETCH(QString, parity);
        KyTestSerialPorts ports;
        QString shown;
        const KyReference<KyVictronEdSource> source = create([&](QDialog* d) {
            box(d, "parityComboBox")->setCurrentIndex(dialogIndex);
            shown = box(d, "parityComboBox")->currentText();
            return int(QDialog::Accepted);
        });
        QVERIFY(source);
        QCOMPARE(shown, parity);
        QCOMPARE(source->getParityList().value(source->getParityIndex()), parity);
    }

    // The other choices reach the source in the descriptor's order.
    void choicesReachTheSource()
    {
        KyTestSerialPorts ports;
        ports.add(port(QStringLiteral("ttyA")));
        ports.add(port(QStringLiteral("ttyB")));
        const KyReference<KyVictronEdSource> source = create([&](QDialog* d) {
            box(d, "deviceListComboBox")->setCurrentIndex(1);
            box(d, "baudRateComboBox")->setCurrentIndex(6);
            box(d, "dataComboBox")->setCurrentIndex(2);
            box(d, "stopBitsComboBox")->setCurrentIndex(1);
            return int(QDialog::Accepted);
        });
        QVERIFY(source);
        QCOMPARE(source->getDevice(), 1);
        QCOMPARE(source->getBaudRateIndex(), 6);
        QCOMPARE(source->getDataBitsIndex(), 2);
        QCOMPARE(source->getStopBitsIndex(), 1);
    }

    // No port: the list is empty, OK still makes a source, which has no
    // port and says so when the project is armed.
    void noPortListed()
    {
        KyTestSerialPorts ports;
        QMap<QString, QStringList> lists;
        const KyReference<KyVictronEdSource> source =
            create([](QDialog*) { return int(QDialog::Accepted); }, &lists);
        QVERIFY(source);
        QCOMPARE(lists.value("deviceListComboBox"), QStringList());
        source->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(source.data());
        QStringList log;
        connect(source.data(), &KyComponent::newLogMessage, this, [&](const QString& m) { log << m; });
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        m_project->prepareSession();
        QTRY_COMPARE(aborted.size(), 1);
        QTRY_VERIFY2(log.filter(QStringLiteral("No COM port configured")).size() == 1, qPrintable(log.join('\n')));
        m_project->stop();
    }

    void cancelCreatesNothing()
    {
        KyTestSerialPorts ports;
        ports.add(port(QStringLiteral("ttyA")));
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
    }

    // Saved with the project and read back through the same descriptor.
    void reloadThroughTheFactory()
    {
        KyTestSerialPorts ports;
        ports.add(port(QStringLiteral("ttyA")));
        ports.add(port(QStringLiteral("ttyB")));
        const KyReference<KyVictronEdSource> made = create([&](QDialog* d) {
            box(d, "deviceListComboBox")->setCurrentIndex(1);
            box(d, "parityComboBox")->setCurrentIndex(3);
            return int(QDialog::Accepted);
        });
        QVERIFY(made);
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        made->save(doc, element);
        const KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), element));
        auto* source = qobject_cast<KyVictronEdSource*>(loaded.data());
        QVERIFY(source);
        QCOMPARE(source->getDevice(), 1);
        QCOMPARE(source->getBaudRateIndex(), 1);
        QCOMPARE(source->getParityIndex(), 4);
    }
};

QTEST_MAIN(TestKyVictronEdSourcePlugin)
#include "tst_kyvictronedsourceplugin.moc"
