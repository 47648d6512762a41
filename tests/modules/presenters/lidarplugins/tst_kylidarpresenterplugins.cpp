// The lidar presenter plug-ins as the presenter factory takes them from
// plugins/presenter: metadata, the descriptor's kind, the sources offered
// (UDP socket yes, TCP socket no) and the presenter's title with and
// without a source.
#include "kylidarpresenter.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kysinglesourcepresenterdescriptor.h"
#include "kytcpsocketsource.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>
#include <QtTest/QtTest>

class TestKyLiDARPresenterPlugins : public QObject
{
    Q_OBJECT

private slots:
    void plugin_data();
    void plugin();
    void ibeo();
};

void TestKyLiDARPresenterPlugins::plugin_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("iid");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("columns");
    QTest::newRow("velodyne") << "libvelodyne_presenter.so" << "com.drevant.presenter.VelodyneLiDAR"
                              << "KyVelodyneDescriptor" << "velodyne-lidar-presenter" << "Velodyne LiDAR viewer"
                              << "Velodyne LIDAR" << 1200;
    QTest::newRow("pandar") << "libpandarlidar_presenter.so" << "com.drevant.presenter.PandarLiDAR"
                            << "KyPandarLiDARDescriptor" << "pandar-lidar-presenter" << "PandarLiDAR LiDAR viewer"
                            << "Pandar LIDAR" << 1200;
    QTest::newRow("robosense") << "librobosense_presenter.so" << "com.drevant.presenter.RobosenseLiDAR"
                               << "KyRobosenseDescriptor" << "robosense-lidar-presenter" << "Robosense LiDAR viewer"
                               << "Robosense LIDAR" << 1400;
}

void TestKyLiDARPresenterPlugins::ibeo()
{
    // The Ibeo kind takes TCP socket sources too, and has a fixed title.
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/libibeo_presenter.so"));
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("com.drevant.presenter.IBEO"));
    QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("KyIBEODescriptor"));
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));
    QCOMPARE(KyPresenterFactory::instance()->getDescriptor(QStringLiteral("ibeo-lidar-presenter")), descriptor);
    QCOMPARE(descriptor->getDescription(), QStringLiteral("IBEO LiDAR viewer"));
    QVERIFY(!descriptor->getIcon().isNull());
    KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(nullptr));
    KyReference<KyTCPSocketSource> tcp(new KyTCPSocketSource(nullptr));
    QVERIFY(descriptor->isSourceCompatible(udp.data(), nullptr));
    QVERIFY(descriptor->isSourceCompatible(tcp.data(), nullptr));
    KyReference<KyPresenter> p(descriptor->create(nullptr, tcp.data()));
    QVERIFY(p);
    QCOMPARE(p->getObjectText(), QStringLiteral("IBEO LIDAR"));
    QCOMPARE(p->getDescriptor(), descriptor);
}

void TestKyLiDARPresenterPlugins::plugin()
{
    QFETCH(QString, library);
    QFETCH(QString, iid);
    QFETCH(QString, className);
    QFETCH(QString, id);
    QFETCH(QString, displayName);
    QFETCH(QString, title);
    QFETCH(int, columns);
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/") + library);
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), iid);
    QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), className);
    QObject* root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), root);
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(root);
    QVERIFY(descriptor);
    QCOMPARE(KyPresenterFactory::instance()->getDescriptor(id), descriptor);
    QCOMPARE(descriptor->getDescription(), displayName);
    QVERIFY(!descriptor->getIcon().isNull());

    KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(nullptr));
    KyReference<KyTCPSocketSource> tcp(new KyTCPSocketSource(nullptr));
    QVERIFY(descriptor->isSourceCompatible(udp.data(), nullptr));
    QVERIFY(!descriptor->isSourceCompatible(tcp.data(), nullptr));
    QVERIFY(!descriptor->create(nullptr, tcp.data()));

    KyReference<KyPresenter> p(descriptor->create(nullptr, udp.data()));
    QVERIFY(p);
    auto* lidar = qobject_cast<KyLiDARPresenter*>(p.data());
    QVERIFY(lidar);
    QCOMPARE(lidar->getHDLParser()->columnsPerRotation(), columns);
    QCOMPARE(lidar->getDescriptor(), descriptor);
    QCOMPARE(p->getObjectText(), title + QStringLiteral(" - ") + udp->getDisplayText());
    p->setDisplayIndex(2);
    QVERIFY(p->getObjectText().startsWith(title + QStringLiteral(" #3 - ")));

    // Loaded from a project file without a valid source: the title and index only.
    auto* single = dynamic_cast<KySingleSourcePresenterDescriptor*>(descriptor);
    QVERIFY(single);
    KyReference<KyPresenter> loaded(single->createPresenter(nullptr, nullptr));
    loaded->setDisplayIndex(0);
    QCOMPARE(loaded->getObjectText(), title + QStringLiteral(" #1"));
}

QTEST_MAIN(TestKyLiDARPresenterPlugins)
#include "tst_kylidarpresenterplugins.moc"
