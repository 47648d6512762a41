// The generic serial device source plug-in: its descriptor in the source
// factory, the "New Generic RS232 Source" dialog (answered offscreen through
// the dialog runner) and the values it hands to the new source, the ports
// being socat pty ends the test lists. Main thread.
#include "kyrawrs232source.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestserialports.h"
#include "kytestsocatpty.h"
#include "kytestsourcedialog.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

template <class W>
W* child(QDialog* d, const char* name)
{
    W* w = d->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

} // namespace

class TestKyRawRS232SourcePlugin : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyTestSocatPty> m_first;
    std::unique_ptr<KyTestSocatPty> m_second;
    std::unique_ptr<KyTestSerialPorts> m_ports;
    KySourceDescriptor* m_descriptor = nullptr;

    KyReference<KyRawRS232Source> create(std::function<int(QDialog*)> answer,
                                         QMap<QString, QStringList>* lists = nullptr, QStringList* titles = nullptr)
    {
        KyTestDialogRunner runner;
        runner.answers << [&](QDialog* d) {
            if (lists) {
                for (QComboBox* box : d->findChildren<QComboBox*>()) {
                    QStringList items;
                    for (int i = 0; i < box->count(); ++i)
                        items << box->itemText(i);
                    lists->insert(box->objectName(), items);
                }
            }
            return answer(d);
        };
        KyReference<KyDataSource> s(
            KySourceFactory::instance()->create(m_project.get(), QStringLiteral("raw-rs232-device"), nullptr));
        if (titles)
            *titles = runner.titles + runner.objectNames;
        return KyReference<KyRawRS232Source>(qobject_cast<KyRawRS232Source*>(s.data()));
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("raw-rs232-device"));
        QVERIFY2(m_descriptor, "rawrs232_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("Generic RS232 device"));
    }
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_first.reset(new KyTestSocatPty);
        m_second.reset(new KyTestSocatPty);
        QVERIFY2(m_first->isReady() && m_second->isReady(), qPrintable(m_first->errorString()));
        m_ports.reset(new KyTestSerialPorts);
        m_ports->add(m_first->nearPort(QStringLiteral("first")));
        m_ports->add(m_second->nearPort(QStringLiteral("second")));
    }
    void cleanup()
    {
        m_project = nullptr;
        m_ports.reset();
        m_first.reset();
        m_second.reset();
        m_dir.reset();
    }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/librawrs232_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.RawRS232"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyRawRS232Descriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // Untouched, the dialog makes a source at 4800 bit/s from the list, 8
    // data bits, no parity, one stop bit, on the first port listed.
    void defaults()
    {
        QMap<QString, QStringList> lists;
        QStringList titles;
        bool customEnabled = false;
        KyReference<KyRawRS232Source> source = create(
            [&](QDialog* d) {
                customEnabled = child<QLineEdit>(d, "customBaudrateLineEdit")->isEnabled();
                return int(QDialog::Accepted);
            },
            &lists, &titles);
        QVERIFY(source);
        QCOMPARE(titles, (QStringList{"New Generic RS232 Source", "NewRawRS232SourceDialog"}));
        QCOMPARE(lists.value("deviceListComboBox"),
                 (QStringList{m_first->nearPort().portName() + " first", m_second->nearPort().portName() + " second"}));
        QCOMPARE(lists.value("parityComboBox"), (QStringList{"None", "Even", "Odd", "Mark", "Space"}));
        QVERIFY(customEnabled);
        QCOMPARE(source->getBaudRate(), 4800);
        QCOMPARE(source->getCustomBaudRate(), 0);
        QVERIFY(!source->getCustomBaudRateChecked());
        QCOMPARE(source->getDataBits(), 8);
        QCOMPARE(source->getParityIndex(), 0);
        QCOMPARE(source->getStopBits(), 1);
        QCOMPARE(source->getDevice(), 0);
        QCOMPARE(source->getPortName(), m_first->nearPort().portName());
    }

    // Each choice reaches the source as the position of the same entry in
    // the source's own lists; the parity lists differ in order.
    void choicesHandedOver_data()
    {
        QTest::addColumn<QString>("parity");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("parityIndex");
        QTest::newRow("None") << "None" << 1 << 0;
        QTest::newRow("Even") << "Even" << 0 << 1;
        QTest::newRow("Odd") << "Odd" << 1 << 2;
        QTest::newRow("Mark") << "Mark" << 0 << 4;
        QTest::newRow("Space") << "Space" << 1 << 3;
    }
    void choicesHandedOver()
    {
        QFETCH(QString, parity);
        QFETCH(int, device);
        QFETCH(int, parityIndex);
        KyReference<KyRawRS232Source> source = create([&](QDialog* d) {
            child<QComboBox>(d, "parityComboBox")->setCurrentText(parity);
            child<QComboBox>(d, "deviceListComboBox")->setCurrentIndex(device);
            child<QComboBox>(d, "baudRateComboBox")->setCurrentText(QStringLiteral("57600"));
            child<QComboBox>(d, "dataComboBox")->setCurrentText(QStringLiteral("7"));
            child<QComboBox>(d, "stopBitsComboBox")->setCurrentText(QStringLiteral("2"));
            return int(QDialog::Accepted);
        });
        QVERIFY(source);
        QCOMPARE(source->getParityIndex(), parityIndex);
        QCOMPARE(source->getParityList().value(source->getParityIndex()), parity);
        QCOMPARE(source->getDevice(), device);
        QCOMPARE(source->getBaudRate(), 57600);
        QCOMPARE(source->getDataBits(), 7);
        QCOMPARE(source->getStopBits(), 2);
    }

    // The custom rate: digits only; checked with an empty field the source
    // gets 0 without a complaint at creation; checked, the list is off.
    void customRate_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("effective");
        QTest::newRow("checked, empty") << true << "" << 0 << 0;
        QTest::newRow("checked, letters refused") << true << "2a5b0c000" << 250000 << 250000;
        QTest::newRow("typed, not checked") << false << "250000" << 250000 << 4800;
    }
    void customRate()
    {
        QFETCH(bool, checked);
        QFETCH(QString, typed);
        QFETCH(int, rate);
        QFETCH(int, effective);
        bool listEnabled = true;
        KyReference<KyRawRS232Source> source = create([&](QDialog* d) {
            if (checked)
                QTest::mouseClick(child<QCheckBox>(d, "customBaudrateCheckBox"), Qt::LeftButton);
            QTest::keyClicks(child<QLineEdit>(d, "customBaudrateLineEdit"), typed);
            listEnabled = child<QComboBox>(d, "baudRateComboBox")->isEnabled();
            return int(QDialog::Accepted);
        });
        QVERIFY(source);
        QCOMPARE(listEnabled, !checked);
        QCOMPARE(source->getCustomBaudRateChecked(), checked);
        QCOMPARE(source->getCustomBaudRate(), rate);
        QCOMPARE(source->getBaudRate(), effective);
    }

    void noPortStillCreates()
    {
        m_ports.reset();
        m_ports.reset(new KyTestSerialPorts);
        int items = -1;
        KyReference<KyRawRS232Source> source = create([&](QDialog* d) {
            items = child<QComboBox>(d, "deviceListComboBox")->count();
            return int(QDialog::Accepted);
        });
        QVERIFY(source);
        QCOMPARE(items, 0);
        QCOMPARE(source->getObjectText(), QStringLiteral("RS232 - <unknown>"));
    }

    void cancelGivesNoSource()
    {
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
        QVERIFY(create([](QDialog*) { return int(QDialog::Accepted); }));
    }

    // A source made by the dialog, saved, comes back through the same
    // descriptor's load with the same settings.
    void projectRoundTrip()
    {
        KyReference<KyRawRS232Source> source = create([&](QDialog* d) {
            child<QComboBox>(d, "deviceListComboBox")->setCurrentIndex(1);
            child<QComboBox>(d, "parityComboBox")->setCurrentText(QStringLiteral("Mark"));
            return int(QDialog::Accepted);
        });
        QVERIFY(source);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        source->save(document, element);
        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.get(), element));
        auto* back = qobject_cast<KyRawRS232Source*>(loaded.data());
        QVERIFY(back);
        QCOMPARE(back->getDescriptor(), m_descriptor);
        QCOMPARE(back->getPortName(), m_second->nearPort().portName());
        QCOMPARE(back->getParityIndex(), 4);
        QCOMPARE(back->getBaudRate(), 4800);
    }
};

QTEST_MAIN(TestKyRawRS232SourcePlugin)
#include "tst_kyrawrs232sourceplugin.moc"
