// The TCP socket source plug-in: its descriptor in the source factory and the
// "New TCP socket source" dialog, answered offscreen through the dialog
// runner.
#include "kyethernettestsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytcpsocketsource.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtXml/QDomDocument>

class TestKyTCPSourcePlugin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    KyReference<KyTCPSocketSource> create(std::function<int(QDialog*)> answer,
                                          QMap<QString, QStringList>* lists = nullptr, QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyTCPSocketSource>(m_project.data(), "tcp-socket", std::move(answer), lists, titles);
    }

    static std::function<int(QDialog*)> fill(int mode, const QString& address, const QString& port,
                                             const QString& packetSize)
    {
        return [=](QDialog* d) {
            d->findChild<QComboBox*>("socketModeComboBox")->setCurrentIndex(mode);
            d->findChild<QLineEdit*>("networkAddressEdit")->setText(address);
            d->findChild<QLineEdit*>("portEdit")->setText(port);
            d->findChild<QLineEdit*>("tcpPacketSizeEdit")->setText(packetSize);
            return int(QDialog::Accepted);
        };
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("tcp-socket"));
        QVERIFY2(m_descriptor, "tcp_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("TCP socket"));
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libtcp_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.TCP"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyTCPSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // Without Ethernet sources only client and server are offered; accepting
    // untouched gives a client on port 0 with 256-byte packets.
    void acceptUntouched()
    {
        QMap<QString, QStringList> lists;
        QStringList titles;
        const KyReference<KyTCPSocketSource> s =
            create([](QDialog*) { return int(QDialog::Accepted); }, &lists, &titles);
        QVERIFY(s);
        QCOMPARE(titles, (QStringList{"New TCP socket source", "NewTCPSource"}));
        QCOMPARE(lists.value("socketModeComboBox"), (QStringList{"Client", "Server"}));
        QCOMPARE(s->getSocketMode(), 0);
        QCOMPARE(s->getSocketPort(), 0);
        QCOMPARE(s->getPacketSize(), 256);
        QCOMPARE(s->getClientAddress(), QString());
    }

    void cancelCreatesNothing()
    {
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
    }

    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("packetSize");
        QTest::addColumn<int>("expectedPort");
        QTest::addColumn<int>("expectedPacketSize");
        QTest::newRow("client") << 0 << "502" << "64" << 502 << 64;
        QTest::newRow("server, empty fields") << 1 << "" << "" << 0 << 1;
        QTest::newRow("spy") << 2 << "502" << "256" << 502 << 256;
    }
    void modes()
    {
        QFETCH(int, mode);
        QFETCH(QString, port);
        QFETCH(QString, packetSize);
        QFETCH(int, expectedPort);
        QFETCH(int, expectedPacketSize);
        KyReference<KyEthernetTestSource> ethernet(new KyEthernetTestSource);
        m_project->addDataSource(ethernet.data());

        QMap<QString, QStringList> lists;
        const KyReference<KyTCPSocketSource> s =
            create(fill(mode, QStringLiteral(" 10.0.0.9 "), port, packetSize), &lists);
        m_project->removeDataSource(ethernet.data());
        QVERIFY(s);
        QCOMPARE(lists.value("socketModeComboBox"), (QStringList{"Client", "Server", ethernet->getObjectText()}));
        QCOMPARE(s->getSocketMode(), mode);
        QCOMPARE(s->getSocketPort(), expectedPort);
        QCOMPARE(s->getPacketSize(), expectedPacketSize);
        QCOMPARE(s->getClientAddress(), mode == 0 ? QStringLiteral("10.0.0.9") : QString());
        QCOMPARE(s->getListenAddress(), mode == 1 ? QStringLiteral("10.0.0.9") : QStringLiteral("0.0.0.0"));
        QCOMPARE(s->getSpyToAddress(), mode == 2 ? QStringLiteral("10.0.0.9") : QString());
        QCOMPARE(s->getEthernetSource(), mode == 2 ? static_cast<KyEthernetSource*>(ethernet.data()) : nullptr);
    }

    void loadReadsTheElement()
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        element.setAttribute(QStringLiteral("mode"), QStringLiteral("1"));
        element.setAttribute(QStringLiteral("port"), QStringLiteral("8080"));
        KyReference<KyDataSource> s(m_descriptor->load(m_project.data(), element));
        auto* tcp = qobject_cast<KyTCPSocketSource*>(s.data());
        QVERIFY(tcp);
        QCOMPARE(tcp->getSocketMode(), 1);
        QCOMPARE(tcp->getSocketPort(), 8080);
        KyReference<KyDataSource> fresh(m_descriptor->newInstance(m_project.data()));
        QCOMPARE(qobject_cast<KyTCPSocketSource*>(fresh.data())->getPacketSize(), 256);
    }
};

QTEST_MAIN(TestKyTCPSourcePlugin)
#include "tst_kytcpsourceplugin.moc"
