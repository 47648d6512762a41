// The heart-rate monitor source plug-in: its descriptor in the source
// factory, the "Select device" dialog (answered offscreen through the
// dialog runner) listing a paired sensor of a BlueZ double on a private
// system bus, and what its answer makes; sources saved into a project file
// and read back through the factory and through newInstance + load. Main
// thread.
#include "kyheartratemonitorsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestpaths.h"
#include "kytestproject.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

const QString SensorAddress = QStringLiteral("C0:FF:EE:00:00:42");
const QString SensorName = QStringLiteral("Strap 42");

} // namespace

class TestKyHRMSourcePlugin : public QObject
{
    Q_OBJECT

    // The private system bus and BlueZ on it, for the whole test.
    QTemporaryDir m_busDir;
    QProcess m_bus;
    QProcess m_bluez;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    // The source the factory's create made, its dialog answered by answer.
    KyReference<KyHeartRateMonitorSource> create(std::function<int(QDialog*)> answer, QStringList* titles = nullptr)
    {
        KyTestDialogRunner runner;
        runner.answers << answer;
        KyReference<KyDataSource> s(
            KySourceFactory::instance()->create(m_project.data(), QStringLiteral("heart-rate-monitor"), nullptr));
        if (titles)
            *titles = runner.titles;
        return KyReference<KyHeartRateMonitorSource>(qobject_cast<KyHeartRateMonitorSource*>(s.data()));
    }

private slots:
    void initTestCase()
    {
        // Before the first D-Bus use of the process: the dialog's discovery
        // asks this bus for the devices BlueZ knows.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:path=") + m_busDir.filePath(QStringLiteral("bus"))});
        QVERIFY(m_bus.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 5000);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.readLine().trimmed());
        m_bluez.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bluez.start(QStringLiteral("/usr/bin/python3"),
                      {kyTestSourceDir() + QStringLiteral("/modules/sources/hrm/bluez_paired_sensor.py"), SensorAddress,
                       SensorName});
        QTRY_VERIFY_WITH_TIMEOUT(m_bluez.canReadLine(), 20000);
        QCOMPARE(m_bluez.readLine().trimmed(), QByteArray("ready"));

        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("heart-rate-monitor"));
        QVERIFY2(m_descriptor, "hrm_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("Heart rate monitor"));
    }
    void cleanupTestCase()
    {
        m_bluez.closeWriteChannel();
        m_bluez.waitForFinished(5000);
        m_bus.terminate();
        m_bus.waitForFinished(5000);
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
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libhrm_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.HeartRateMonitor"));
        QCOMPARE(loader.metaData().value("className").toString(),
                 QStringLiteral("KyHeartRateMonitorSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // No source without a current row (OK disabled), or when the dialog is
    // cancelled with the sensor picked.
    void noDeviceNoSource_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::addColumn<int>("result");
        QTest::newRow("accepted without a row") << false << int(QDialog::Accepted);
        QTest::newRow("cancelled with the sensor picked") << true << int(QDialog::Rejected);
    }
    void noDeviceNoSource()
    {
        QFETCH(bool, picked);
        QFETCH(int, result);
        QStringList titles;
        bool okEnabled = !picked;
        const KyReference<KyHeartRateMonitorSource> source = create(
            [&](QDialog* d) {
                auto* list = d->findChild<QTreeWidget*>(QStringLiteral("deviceListWidget"));
                auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                if (!list || !box)
                    return int(QDialog::Rejected);
                list->setCurrentItem(picked ? list->topLevelItem(0) : nullptr);
                okEnabled = box->button(QDialogButtonBox::Ok)->isEnabled();
                if (result == QDialog::Accepted)
                    d->accept();
                else
                    d->reject();
                return result;
            },
            &titles);
        QVERIFY(!source);
        QCOMPARE(titles, QStringList{"Select device"});
        QCOMPARE(okEnabled, picked);
    }

    // The paired sensor is listed; picked and accepted it becomes the
    // source's device.
    void pickedSensorMakesTheSource()
    {
        QStringList listed;
        const KyReference<KyHeartRateMonitorSource> source = create([&](QDialog* d) {
            auto* list = d->findChild<QTreeWidget*>(QStringLiteral("deviceListWidget"));
            if (!list || list->topLevelItemCount() == 0)
                return int(QDialog::Rejected);
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                listed << list->topLevelItem(i)->text(0) + QLatin1Char('/') + list->topLevelItem(i)->text(1);
            list->setCurrentItem(list->topLevelItem(0));
            d->accept();
            return int(QDialog::Accepted);
        });
        QCOMPARE(listed, QStringList{SensorAddress + QLatin1Char('/') + SensorName});
        QVERIFY(source);
        QCOMPARE(source->getObjectText(), QStringLiteral("Strap 42 (C0:FF:EE:00:00:42)"));
        QCOMPARE(source->getDescriptor(), m_descriptor);
    }

    // newInstance makes a source without a device; load restores the
    // device and the signal from a project file, through the factory and
    // through newInstance + load alike.
    void reloadFromAProjectFile()
    {
        const KyReference<KyDataSource> blank(m_descriptor->newInstance(m_project.data()));
        auto* empty = qobject_cast<KyHeartRateMonitorSource*>(blank.data());
        QVERIFY(empty);
        QCOMPARE(empty->getObjectText(), QStringLiteral("Unknown HRM"));
        QCOMPARE(empty->getDescriptor(), m_descriptor);

        KyReference<KyHeartRateMonitorSource> made(new KyHeartRateMonitorSource(
            m_project.data(), KyBluetoothDeviceInfo(QStringLiteral("Strap"), QStringLiteral("C0:FF:EE:00:00:07"), 1796)));
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("Project"));
        doc.appendChild(root);
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        root.appendChild(element);
        made->save(doc, element);
        const QString path = m_dir->filePath(QStringLiteral("saved.xml"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(doc.toByteArray());
        }
        QDomDocument read;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(read.setContent(&file));
        QDomElement stored = read.documentElement().firstChildElement(QStringLiteral("Source"));

        const KyReference<KyDataSource> viaFactory(KySourceFactory::instance()->load(m_project.data(), stored));
        const KyReference<KyDataSource> viaInstance(m_descriptor->newInstance(m_project.data()));
        viaInstance->load(m_project.data(), stored);
        for (const KyReference<KyDataSource>& loaded : {viaFactory, viaInstance}) {
            auto* source = qobject_cast<KyHeartRateMonitorSource*>(loaded.data());
            QVERIFY(source);
            QCOMPARE(source->getObjectText(), QStringLiteral("Strap (C0:FF:EE:00:00:07)"));
            QCOMPARE(source->getDeviceInfo().getClassOfDevice(), 1796u);
        }
    }
};

QTEST_MAIN(TestKyHRMSourcePlugin)
#include "tst_kyhrmsourceplugin.moc"
