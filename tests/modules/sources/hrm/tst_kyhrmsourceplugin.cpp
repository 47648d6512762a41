// The heart-rate monitor source plug-in: its descriptor in the source
// factory, the "Select device" dialog (answered offscreen through the
// dialog runner) and what its answer makes; sources saved into a project
// file and read back through the factory and through newInstance + load.
// Main thread.
#include "kyheartratemonitorsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtXml/QDomDocument>

#include <memory>

class TestKyHRMSourcePlugin : public QObject
{
    Q_OBJECT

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
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("heart-rate-monitor"));
        QVERIFY2(m_descriptor, "hrm_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("Heart rate monitor"));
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

    // Without a device picked, OK or Cancel make no source.
    void noDeviceNoSource_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("accepted without a row") << int(QDialog::Accepted);
        QTest::newRow("cancelled") << int(QDialog::Rejected);
    }
    void noDeviceNoSource()
    {
        QFETCH(int, result);
        QStringList titles;
        bool okEnabled = true;
        const KyReference<KyHeartRateMonitorSource> source = create(
            [&](QDialog* d) {
                auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                okEnabled = box && box->button(QDialogButtonBox::Ok)->isEnabled();
                if (result == QDialog::Accepted)
                    d->accept();
                return result;
            },
            &titles);
        QVERIFY(!source);
        QCOMPARE(titles, QStringList{"Select device"});
        QVERIFY(!okEnabled);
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
