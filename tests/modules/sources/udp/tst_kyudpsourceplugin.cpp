// The UDP socket source plug-in: its descriptor in the source factory and the
// "New UDP socket source" dialog, answered offscreen through the dialog
// runner.
#include "kyethernettestsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtXml/QDomDocument>

class TestKyUDPSourcePlugin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    KyReference<KyUDPSocketSource> create(std::function<int(QDialog*)> answer,
                                          QMap<QString, QStringList>* lists = nullptr, QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyUDPSocketSource>(m_project.data(), "udp-socket", std::move(answer), lists, titles);
    }

    static std::function<int(QDialog*)> fill(int mode, const QString& address, const QString& port)
    {
        return [=](QDialog* d) {
            d->findChild<QComboBox*>("socketModeComboBox")->setCurrentIndex(mode);
            d->findChild<QLineEdit*>("networkAddressEdit")->setText(address);
            d->findChild<QLineEdit*>("portEdit")->setText(port);
            return int(QDialog::Accepted);
        };
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("udp-socket"));
        QVERIFY2(m_descriptor, "udp_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("UDP socket"));
        QVERIFY(!m_descriptor->getIcon().isNull());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libudp_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.UDP"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyUDPSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // Without Ethernet sources only client and server are offered; accepting
    // untouched gives a client on port 0.
    void acceptUntouched()
    {
        QMap<QString, QStringList> lists;
        QStringList titles;
        const KyReference<KyUDPSocketSource> s =
            create([](QDialog*) { return int(QDialog::Accepted); }, &lists, &titles);
        QVERIFY(s);
        QCOMPARE(titles, (QStringList{"New UDP socket source", "NewUDPSource"}));
        QCOMPARE(lists.value("socketModeComboBox"), (QStringList{"Client", "Server"}));
        QCOMPARE(s->getSocketMode(), 0);
        QCOMPARE(s->getSocketPort(), 0);
        QCOMPARE(s->getClientAddress(), QString());
        QCOMPARE(s->getDescriptor(), m_descriptor);
    }

    void cancelCreatesNothing()
    {
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
    }

    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("expectedPort");
        QTest::addColumn<QString>("expectedSpyTo");
        QTest::newRow("client") << 0 << "4000" << 4000 << "";
        QTest::newRow("server, empty port") << 1 << "" << 0 << "";
        QTest::newRow("spy") << 2 << "2368" << 2368 << "10.0.0.9:2368";
        QTest::newRow("spy without port") << 2 << "0" << 0 << "10.0.0.9";
    }
    void modes()
    {
        QFETCH(int, mode);
        QFETCH(QString, port);
        QFETCH(int, expectedPort);
        QFETCH(QString, expectedSpyTo);
        KyReference<KyEthernetTestSource> ethernet(new KyEthernetTestSource);
        m_project->addDataSource(ethernet.data());

        QMap<QString, QStringList> lists;
        const KyReference<KyUDPSocketSource> s = create(fill(mode, QStringLiteral(" 10.0.0.9 "), port), &lists);
        m_project->removeDataSource(ethernet.data());
        QVERIFY(s);
        QCOMPARE(lists.value("socketModeComboBox"), (QStringList{"Client", "Server", ethernet->getObjectText()}));
        QCOMPARE(s->getSocketMode(), mode);
        QCOMPARE(s->getSocketPort(), expectedPort);
        QCOMPARE(s->getClientAddress(), mode == 0 ? QStringLiteral("10.0.0.9") : QString());
        QCOMPARE(s->getListenAddress(), mode == 1 ? QStringLiteral("10.0.0.9") : QString());
        QCOMPARE(s->getSpyToAddress(), expectedSpyTo);
        QCOMPARE(s->getEthernetSource(), mode == 2 ? static_cast<KyEthernetSource*>(ethernet.data()) : nullptr);
    }

    void loadReadsTheElement()
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        element.setAttribute(QStringLiteral("mode"), QStringLiteral("1"));
        element.setAttribute(QStringLiteral("port"), QStringLiteral("2368"));
        KyReference<KyDataSource> s(m_descriptor->load(m_project.data(), element));
        auto* udp = qobject_cast<KyUDPSocketSource*>(s.data());
        QVERIFY(udp);
        QCOMPARE(udp->getSocketMode(), 1);
        QCOMPARE(udp->getSocketPort(), 2368);
        KyReference<KyDataSource> fresh(m_descriptor->newInstance(m_project.data()));
        QCOMPARE(qobject_cast<KyUDPSocketSource*>(fresh.data())->getObjectText(), QStringLiteral("UDP@:0 - U@0"));
    }
};

QTEST_MAIN(TestKyUDPSourcePlugin)
#include "tst_kyudpsourceplugin.moc"
