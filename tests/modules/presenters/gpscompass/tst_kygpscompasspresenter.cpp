// The GPS compass: the page's needle at bearing + 90 degrees, the position
// text with its N/S and E/W letters (latitude or longitude 0 gives "S" and
// "W"), the speed with two decimals; a presenter without source registers
// nothing and its refresh does nothing; refresh on a source without a datum
// at the position leaves the page; the plug-in through the presenter factory
// (entry, GPS sources only). Main thread.
#include <QtTest/QtTest>

#include "kygpscompasspresenter.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlContext>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickWidgets/QQuickWidget>

#include <memory>

namespace {

KyGPSData* fix(double latitude, double longitude, double bearing, double speed)
{
    return new KyGPSData(latitude, longitude, 300.0, 48.0, bearing, speed, 1, 7,
                         QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC), 2.0, QByteArray(), 1000000);
}

QObject* child(QObject* root, const char* name)
{
    return root ? root->findChild<QObject*>(QLatin1String(name)) : nullptr;
}

} // namespace

class TestKyGPSCompassPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyGPSSource> m_source;

private slots:
    void initTestCase()
    {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
        m_source = new KyGPSSource(m_project.data());
    }
    void cleanupTestCase()
    {
        m_source.reset();
        m_project.reset();
    }

    void page_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("bearing");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("speedText");
        QTest::newRow("north east") << 48.5 << 9.25 << 30.0 << 12.345 << "48.50000N, 9.25000E" << "Speed: 12.35";
        QTest::newRow("0 and 0 are S and W") << 0.0 << 0.0 << 0.0 << 0.0 << "0.00000S, 0.00000W" << "Speed: 0.00";
        QTest::newRow("south west") << -33.123456 << -70.654321 << 270.0 << 3.0 << "-33.12346S, -70.65432W"
                                    << "Speed: 3.00";
        QTest::newRow("bearing 180") << 1.0 << -0.5 << 180.0 << 99.999 << "1.00000N, -0.50000W" << "Speed: 100.00";
    }
    void page()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, bearing);
        QFETCH(double, speed);
        QFETCH(QString, position);
        QFETCH(QString, speedText);
        KyReference<KyGPSCompassPresenter> presenter(new KyGPSCompassPresenter(m_project.data(), m_source.data()));
        std::unique_ptr<QObject> view(presenter->createPresenterWidget());
        auto* widget = qobject_cast<QQuickWidget*>(view.get());
        QVERIFY(widget);
        QVERIFY(presenter->showPresenterWindow(nullptr));
        widget->show();
        QTRY_VERIFY(widget->rootObject());
        QObject* root = widget->rootObject();
        QCOMPARE(root->property("width").toInt(), 300);
        QCOMPARE(root->property("color").value<QColor>(), QColor(QStringLiteral("#545454")));

        KyReference<KyGPSData> data(fix(latitude, longitude, bearing, speed));
        presenter->onDataSelected(m_source.data(), data.data());
        QCOMPARE(child(root, "positionText")->property("text").toString(), position);
        QCOMPARE(child(root, "speedText")->property("text").toString(), speedText);
        QObject* rotation = child(root, "needleRotation");
        QVERIFY(rotation);
        // The spring settles on bearing + 90.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rotation->property("angle").toDouble() - (bearing + 90.0)) < 0.01, 20000);
        const QVector3D origin = rotation->property("origin").value<QVector3D>();
        QCOMPARE(origin.toPointF(), QPointF(70, 4));
        QObject* needle = child(root, "needle");
        QCOMPARE(needle->property("width").toInt(), 139);
        QCOMPARE(needle->property("height").toInt(), 5);
    }

    // No source: no context properties, refresh does nothing.
    void withoutSource()
    {
        KyReference<KyGPSCompassPresenter> presenter(new KyGPSCompassPresenter(m_project.data(), nullptr));
        QCOMPARE(presenter->getObjectText(), QStringLiteral("GPS Compass"));
        std::unique_ptr<QObject> view(presenter->createPresenterWidget());
        auto* widget = qobject_cast<QQuickWidget*>(view.get());
        QVERIFY(widget);
        QVERIFY(presenter->showPresenterWindow(nullptr));
        QVERIFY(widget->rootObject());
        QVERIFY(!widget->rootContext()->contextProperty(QStringLiteral("bearing")).isValid());
        presenter->refresh();
        QVERIFY(!widget->rootContext()->contextProperty(QStringLiteral("bearing")).isValid());
    }

    // A source without a datum at the position: the page keeps what it shows.
    void refreshWithoutDatum()
    {
        KyReference<KyGPSCompassPresenter> presenter(new KyGPSCompassPresenter(m_project.data(), m_source.data()));
        QCOMPARE(presenter->getObjectText(), QStringLiteral("GPS Compass - ") + m_source->getDisplayText());
        std::unique_ptr<QObject> view(presenter->createPresenterWidget());
        auto* widget = qobject_cast<QQuickWidget*>(view.get());
        QVERIFY(presenter->showPresenterWindow(nullptr));
        KyReference<KyGPSData> data(fix(10, 20, 45, 5));
        presenter->onDataSelected(m_source.data(), data.data());
        QVERIFY(!m_source->getData(0));
        presenter->refresh();
        QCOMPARE(widget->rootContext()->contextProperty(QStringLiteral("bearing")).toDouble(), 45.0);
        QCOMPARE(widget->rootContext()->contextProperty(QStringLiteral("latitude")).toDouble(), 10.0);
    }

    void plugin()
    {
        KyPresenterFactory::instance()->loadPlugins();
        KyPresenterDescriptor* descriptor =
            KyPresenterFactory::instance()->getDescriptor(QStringLiteral("gps-compass-presenter"));
        QVERIFY2(descriptor, "gpscompass_presenter not in plugins/presenter");
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/presenter/libgpscompass_presenter.so"));
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.presenter.GPSCompass"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyGPSCompassDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(descriptor));
        QCOMPARE(KyPresenterFactory::instance()->getPresenterList().value(QStringLiteral("gps-compass-presenter")),
                 QStringLiteral("GPS Compass"));
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        QVERIFY(descriptor->isSourceCompatible(m_source.data(), nullptr));
        QVERIFY(!descriptor->isSourceCompatible(other.data(), nullptr));
        KyReference<KyPresenter> presenter(descriptor->create(m_project.data(), m_source.data()));
        QVERIFY(presenter);
        QCOMPARE(presenter->metaObject()->className(), "KyGPSCompassPresenter");
        QCOMPARE(presenter->getDescriptor(), descriptor);
    }
};

QTEST_MAIN(TestKyGPSCompassPresenter)
#include "tst_kygpscompasspresenter.moc"
