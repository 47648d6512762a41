#include <QtTest/QtTest>

#include "../lib/kycan/kycantestbus.h"
#include "kycandbc.h"
#include "kycandbcsignalsource.h"
#include "kycangaugepresenter.h"
#include "kycansource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kydbcsignal.h"
#include "kyfixedpresenter.h"
#include "kypresenterfactory.h"
#include "kyqmlsourceeventlistener.h"
#include "kysaefixedlist.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestprojectfixture.h"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickWidgets/QQuickWidget>
#include <QtWidgets/QApplication>
#include <QtXml/QDomDocument>

// The CAN gauge: its pages (chosen by type and unit, the needle and the
// bar), the presenter on a database signal of the fixed trace (type
// changes, the project file, removal with its source) and the gauge on a
// CAN source of the virtual bus.

namespace {

// Units the page table tells apart, one signal each.
const char GaugeDBC[] = R"(VERSION ""

NS_ :

BS_:

BU_: Engine Dash

BO_ 256 EngineData: 8 Engine
 SG_ EngineSpeed : 0|16@1+ (1,0) [0|9000] "RPM" Dash
 SG_ Spaced : 16|8@1+ (1,0) [0|100] " rpm" Dash
 SG_ Level : 24|8@1+ (1,0) [0|100] "%" Dash
 SG_ Unscaled : 32|8@1+ (1,0) [0|0] "" Dash

BO_ 512 VehicleSpeed: 8 Dash
 SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] "Km/H" Dash
)";

QUrl gaugePage(const char* name)
{
    return QUrl(QStringLiteral("qrc:/declarative-ui/gauges/%1.qml").arg(QLatin1String(name)));
}

// Loads a page as the gauge's view would, with the signal source's context
// properties; the caller owns the root object.
QObject* loadPage(QQmlEngine* engine, const QUrl& url, double value, double maximum = 100, double offset = 0,
                  const QString& unit = QString())
{
    engine->rootContext()->setContextProperty(QStringLiteral("value"), value);
    engine->rootContext()->setContextProperty(QStringLiteral("maximum"), maximum);
    engine->rootContext()->setContextProperty(QStringLiteral("offset"), offset);
    engine->rootContext()->setContextProperty(QStringLiteral("unit"), unit);
    QQmlComponent component(engine, url);
    QObject* root = component.create();
    if (!root)
        qWarning() << component.errors();
    return root;
}

// The page inside the view createPresenterWidget() made (a QQuickWidget
// outside full screen).
QObject* rootOf(QObject* view)
{
    auto* widget = qobject_cast<QQuickWidget*>(view);
    return widget ? widget->rootObject() : nullptr;
}

} // namespace

class TestKyCANGauge : public KyTestProjectFixture
{
    Q_OBJECT

    KyReference<KyDBCComponent> m_dbc;
    KyReference<KyFixedPresenter> m_fixed;

    KyReference<KyDBCSignal> signal(const char* message, const char* name)
    {
        return m_fixed->getModel()->getDBC()->getSignalMatching(QLatin1String(message) + QLatin1Char('.') +
                                                                QLatin1String(name));
    }
    // A gauge made as the fixed trace's "New gauge" makes it.
    KyCANGaugePresenter* newGauge(const char* message, const char* name)
    {
        const int before = m_project->getPresenterList().size();
        m_fixed->createGauge(signal(message, name).data());
        if (m_project->getPresenterList().size() != before + 1)
            return nullptr;
        return qobject_cast<KyCANGaugePresenter*>(m_project->getPresenterList().last().data());
    }

private slots:
    void init()
    {
        initProject();
        m_source->setObjectID(m_project->nextObjectID());
        const QString path = m_dir->filePath(QStringLiteral("gauge.dbc"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(GaugeDBC);
        f.close();
        m_dbc = KyReference<KyDBCComponent>(
            KyDBCComponentFactory::instance()->createFromFile(nullptr, path, QString()));
        QVERIFY(m_dbc);
        m_fixed = new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data()));
        m_project->addPresenter(m_fixed.data());
        m_fixed->attachDBCComponent(m_dbc.data());
    }
    void cleanup()
    {
        m_fixed.reset();
        m_dbc.reset();
        cleanupProject();
    }

    // Every page of the table: type (0 with the unit, in any case) -> page,
    // and each page loads as a 210 x 210 "#545454" scene.
    void pageTable_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("page");
        QTest::newRow("rpm") << 0 << "rpm" << "RPM";
        QTest::newRow("RPM capitals") << 0 << "RPM" << "RPM";
        QTest::newRow("blank before rpm") << 0 << " rpm" << "Bar";
        QTest::newRow("Km/H") << 0 << "Km/H" << "Speed";
        QTest::newRow("KPH") << 0 << "KPH" << "Speed";
        QTest::newRow("%") << 0 << "%" << "Procent";
        QTest::newRow("Percent") << 0 << "Percent" << "Procent";
        QTest::newRow("V") << 0 << "V" << "Volt";
        QTest::newRow("volts") << 0 << "volts" << "Volt";
        QTest::newRow("A") << 0 << "A" << "Ampere";
        QTest::newRow("mA") << 0 << "mA" << "mAmpere";
        QTest::newRow("Deg. Celsius") << 0 << "Deg. Celsius" << "Celsius_0-60";
        QTest::newRow("knots") << 0 << "knots" << "Knots";
        QTest::newRow("degC") << 0 << "degC" << "Bar";
        QTest::newRow("no unit") << 0 << "" << "Bar";
        const char* pages[] = { "RPM", "Speed", "Procent", "Celsius_0-60", "Celsius_0-250",
                                "Volt", "Ampere", "mAmpere", "Knots", "Bar" };
        for (int type = 1; type <= 10; ++type)
            QTest::newRow(qPrintable(QStringLiteral("type %1").arg(type))) << type << "rpm" << pages[type - 1];
        QTest::newRow("type 11") << 11 << "rpm" << "Bar";
        QTest::newRow("type -1") << -1 << "rpm" << "Bar";
    }
    void pageTable()
    {
        QFETCH(int, type);
        QFETCH(QString, unit);
        QFETCH(QString, page);
        const QUrl url = KyCANGaugePresenter::pageFor(type, unit);
        QCOMPARE(url, gaugePage(qPrintable(page)));

        QQmlEngine engine;
        QScopedPointer<QObject> scene(loadPage(&engine, url, 1));
        QVERIFY(scene);
        QCOMPARE(scene->property("width").toInt(), 210);
        QCOMPARE(scene->property("height").toInt(), 210);
        QCOMPARE(scene->property("color").value<QColor>(), QColor(QStringLiteral("#545454")));
    }

    // The needle turns 272 degrees from its start over the full scale and
    // stays at the end above it.
    void needleAngle_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<double>("fullScale");
        QTest::addColumn<double>("start");
        QTest::newRow("RPM") << "RPM" << 9000.0 << -225.0;
        QTest::newRow("Speed") << "Speed" << 240.0 << -225.0;
        QTest::newRow("Procent") << "Procent" << 100.0 << -225.0;
        QTest::newRow("Celsius_0-60") << "Celsius_0-60" << 60.0 << -225.0;
        QTest::newRow("Celsius_0-250") << "Celsius_0-250" << 250.0 << -225.0;
        QTest::newRow("Volt") << "Volt" << 24.0 << -225.0;
        QTest::newRow("Ampere") << "Ampere" << 60.0 << -225.0;
        QTest::newRow("mAmpere") << "mAmpere" << 500.0 << -225.0;
        QTest::newRow("Knots") << "Knots" << 50.0 << -227.0;
    }
    void needleAngle()
    {
        QFETCH(QString, page);
        QFETCH(double, fullScale);
        QFETCH(double, start);
        QQmlEngine engine;
        const QUrl url = gaugePage(qPrintable(page));
        for (const double value : { 0.0, fullScale / 2, fullScale, fullScale * 3 }) {
            // maximum and offset do not move the needle.
            QScopedPointer<QObject> scene(loadPage(&engine, url, value, 1, 1000));
            QVERIFY(scene);
            const double expected = start + qMin(value, fullScale) * 272 / fullScale;
            QCOMPARE(scene->property("needleAngle").toDouble(), expected);
        }
    }

    // The bar: (value + offset) * 190 / maximum, held between 0 and 190; a
    // maximum of 0 leaves it empty.
    void barHeight_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("height");
        QTest::newRow("half") << 50.0 << 0.0 << 100.0 << 95.0;
        QTest::newRow("with offset") << 40.0 << 10.0 << 100.0 << 95.0;
        QTest::newRow("above maximum") << 250.0 << 0.0 << 100.0 << 190.0;
        QTest::newRow("below zero") << -5.0 << 0.0 << 100.0 << 0.0;
        QTest::newRow("maximum 0") << 5.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("maximum 0, value 0") << 0.0 << 0.0 << 0.0 << 0.0;
    }
    void barHeight()
    {
        QFETCH(double, value);
        QFETCH(double, offset);
        QFETCH(double, maximum);
        QFETCH(double, height);
        QQmlEngine engine;
        QScopedPointer<QObject> scene(loadPage(&engine, gaugePage("Bar"), value, maximum, offset, "bar"));
        QVERIFY(scene);
        auto* bar = scene->findChild<QQuickItem*>(QStringLiteral("bar"));
        QVERIFY(bar);
        QCOMPARE(bar->height(), height);
        QCOMPARE(bar->y() + bar->height(), 200.0);
        auto* text = scene->findChild<QQuickItem*>(QStringLiteral("valueText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QString::number(value) + QStringLiteral(" bar"));
    }

    // A gauge on a signal of the fixed trace: title, the page from the unit,
    // a type change reloads once, the compatibility check.
    void gaugeOnSignal()
    {
        KyCANGaugePresenter* gauge = newGauge("EngineData", "EngineSpeed");
        QVERIFY(gauge);
        QCOMPARE(gauge->getParentPresenter(), m_fixed.data());
        QCOMPARE(gauge->getObjectText(), QStringLiteral("EngineSpeed"));
        QCOMPARE(gauge->getGaugeSignalKey(), signal("EngineData", "EngineSpeed")->getKeyName());
        QCOMPARE(gauge->getQMLSource(), gaugePage("RPM"));
        QCOMPARE(gauge->getGaugeTypeList().size(), 11);
        QCOMPARE(gauge->getGaugeTypeList().at(10), QStringLiteral("Universal bar"));

        QScopedPointer<QObject> view(gauge->createPresenterWidget());
        QVERIFY(gauge->showPresenterWindow(nullptr));
        QObject* dial = rootOf(view.data());
        QVERIFY(dial);
        QVERIFY(dial->property("needleAngle").isValid());

        gauge->setProperty("gaugeType", 10);
        QCOMPARE(gauge->getQMLSource(), gaugePage("Bar"));
        QObject* bar = rootOf(view.data());
        QVERIFY(bar && bar->findChild<QQuickItem*>(QStringLiteral("bar")));
        gauge->setProperty("gaugeType", 10); // the same type: no reload
        QCOMPARE(rootOf(view.data()), bar);

        // Only a signal source made for the gauge's parent presenter.
        KyPresenterDescriptor* descriptor = gauge->getDescriptor();
        QVERIFY(descriptor && !descriptor->isAvailableInMenu());
        QCOMPARE(descriptor->getDescription(), QStringLiteral("CAN Gauge"));
        QVERIFY(descriptor->isSourceCompatible(gauge->getSource().data(), gauge));
        QVERIFY(!descriptor->isSourceCompatible(gauge->getSource().data(), nullptr));
        QVERIFY(!descriptor->isSourceCompatible(m_source.data(), gauge));
        KyReference<KyCANGaugePresenter> orphan(
            new KyCANGaugePresenter(m_project.data(), nullptr, gauge->getSource().data()));
        QVERIFY(!descriptor->isSourceCompatible(gauge->getSource().data(), orphan.data()));
        KyReference<KyCANDBCSignalSource> foreign(
            new KyCANDBCSignalSource(m_source.data(), signal("EngineData", "Level").data(),
                                     m_fixed->getObjectID() + 100));
        QVERIFY(!descriptor->isSourceCompatible(foreign.data(), gauge));
    }

    // The project file: an element with only "dbc_signal" gains "signal_key"
    // and finds its signal; a lost signal shows the not-found page.
    void projectFile_data()
    {
        QTest::addColumn<QString>("signalKey"); // "signal_key"; empty: absent
        QTest::addColumn<QString>("dbcSignal");
        QTest::addColumn<QString>("gaugeType");
        QTest::addColumn<QString>("page");
        QTest::newRow("dbc_signal only") << "" << "EngineData.EngineSpeed" << "3" << "Procent";
        QTest::newRow("signal_key wins") << "EngineData.Level" << "EngineData.EngineSpeed" << "0" << "Procent";
        QTest::newRow("type not a number") << "" << "EngineData.EngineSpeed" << "x2" << "RPM";
        QTest::newRow("signal gone") << "" << "EngineData.NoSuch" << "1" << "SignalNotFound";
    }
    void projectFile()
    {
        QFETCH(QString, signalKey);
        QFETCH(QString, dbcSignal);
        QFETCH(QString, gaugeType);
        QFETCH(QString, page);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        element.setAttribute(QStringLiteral("type"), QStringLiteral("can-gauge-presenter"));
        element.setAttribute(QStringLiteral("object_id"), QStringLiteral("77"));
        element.setAttribute(QStringLiteral("parent_object_id"), QString::number(m_fixed->getObjectID()));
        element.setAttribute(QStringLiteral("source_id"), QStringLiteral("-1"));
        if (!signalKey.isEmpty())
            element.setAttribute(QStringLiteral("signal_key"), signalKey);
        element.setAttribute(QStringLiteral("dbc_signal"), dbcSignal);
        element.setAttribute(QStringLiteral("gauge_type"), gaugeType);

        KyReference<KyPresenter> loaded(KyPresenterFactory::instance()->load(m_project.data(), element));
        auto* gauge = qobject_cast<KyCANGaugePresenter*>(loaded.data());
        QVERIFY(gauge);
        const QString key = signalKey.isEmpty() ? dbcSignal : signalKey;
        QCOMPARE(element.attribute(QStringLiteral("signal_key")), key);
        QCOMPARE(gauge->getGaugeSignalKey(), key);
        QCOMPARE(gauge->getQMLSource(), gaugePage(qPrintable(page)));
        if (page == QLatin1String("SignalNotFound")) {
            QVERIFY(!gauge->getSource());
            QCOMPARE(gauge->getObjectText(), QStringLiteral("G77 - Unknown DBC signal"));
            QVERIFY2(m_log.contains(QStringLiteral("(G77 - Unknown DBC signal) EngineData.NoSuch signal not found")),
                     qPrintable(m_log.join('\n')));
            return;
        }
        auto* source = qobject_cast<KyCANDBCSignalSource*>(gauge->getSource().data());
        QVERIFY(source);
        QVERIFY(source->match(m_fixed.data(), key));

        // Saved again: the common attributes, the type and the key.
        QDomElement saved = document.createElement(QStringLiteral("Presenter"));
        gauge->save(document, saved);
        QCOMPARE(saved.attribute(QStringLiteral("gauge_type")), gaugeType == QLatin1String("x2") ? "0" : gaugeType);
        QCOMPARE(saved.attribute(QStringLiteral("dbc_signal")), key);
        QCOMPARE(saved.attribute(QStringLiteral("parent_object_id")), QString::number(m_fixed->getObjectID()));
    }

    // Live values 2 ms apart, faster than the screen's 60 frames a second:
    // the page takes at most one value per frame (~17 ms), the newest one,
    // and the last value always arrives. A listener on the same source
    // still sees every datum.
    void liveValuesOncePerFrame()
    {
        KyCANGaugePresenter* gauge = newGauge("EngineData", "EngineSpeed");
        QVERIFY(gauge);
        QScopedPointer<QObject> view(gauge->createPresenterWidget());
        QVERIFY(gauge->showPresenterWindow(nullptr));
        QObject* dial = rootOf(view.data());
        QVERIFY(dial);
        KyDBCSignal* speed = signal("EngineData", "EngineSpeed").data();
        KyQMLSourceEventListener listener;
        listener.setSource(gauge->getSource().data());
        int counted = 0;
        connect(&listener, &KyQMLSourceEventListener::dataReceived, this, [&](QObject* d) { ++counted, delete d; });
        QSignalSpy readings(dial, SIGNAL(readingChanged()));

        const int count = 100;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= count; ++i) {
            emit speed->valueChanged(m_source->getObjectID(), i, 10.0 * i, 0);
            QTest::qWait(2);
        }
        const qint64 elapsedMs = clock.elapsed();
        QTRY_COMPARE(dial->property("reading").toDouble(), 10.0 * count);
        QVERIFY2(readings.count() <= elapsedMs / 16 + 2,
                 qPrintable(QStringLiteral("%1 readings in %2 ms").arg(readings.count()).arg(elapsedMs)));
        QCOMPARE(counted, count);
    }

    // The needle's spring runs only while the needle visibly moves: it
    // settles soon after a step and stays still (no frames drawn) while the
    // same value comes again and again.
    void needleRestsOnUnchangedValue()
    {
        KyCANGaugePresenter* gauge = newGauge("EngineData", "EngineSpeed");
        QVERIFY(gauge);
        QScopedPointer<QObject> view(gauge->createPresenterWidget());
        QVERIFY(gauge->showPresenterWindow(nullptr));
        auto* widget = qobject_cast<QQuickWidget*>(view.data());
        QVERIFY(widget);
        widget->resize(210, 210);
        widget->show();
        QObject* dial = rootOf(view.data());
        QVERIFY(dial);
        KyDBCSignal* speed = signal("EngineData", "EngineSpeed").data();

        emit speed->valueChanged(m_source->getObjectID(), 1, 4500, 0);
        // The behaviour makes its animation at the first change.
        QObject* spring = nullptr;
        QTRY_VERIFY((spring = dial->findChild<QObject*>(QStringLiteral("needleSpring"))));
        QTRY_VERIFY(spring->property("running").toBool());
        // A 136 degree step: still when within half a degree (under half a
        // pixel at the needle's tip), not wobbling on unseen for seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!spring->property("running").toBool(), 1600);
        QObject* rotation = dial->findChild<QObject*>(QStringLiteral("needleRotation"));
        QVERIFY(rotation);
        QVERIFY(qAbs(rotation->property("angle").toDouble() - (-89.0)) < 0.5);

        int frames = 0;
        connect(widget->quickWindow(), &QQuickWindow::afterRendering, this, [&frames] { ++frames; },
                Qt::DirectConnection);
        QTest::qWait(100);
        frames = 0;
        for (int i = 0; i < 50; ++i) {
            emit speed->valueChanged(m_source->getObjectID(), 2 + i, 4500, 0);
            QTest::qWait(4);
            QVERIFY(!spring->property("running").toBool());
        }
        QTest::qWait(100);
        QCOMPARE(frames, 0);
    }

    // Removing the signal's source from the project removes the gauge.
    void deletedWithItsSource()
    {
        KyCANGaugePresenter* gauge = newGauge("EngineData", "EngineSpeed");
        QVERIFY(gauge);
        const KyReference<KyPresenter> held(gauge);
        emit m_source->deleteComponent(m_source.data());
        QVERIFY(!m_project->getPresenterList().contains(held));
        QVERIFY(m_project->getPresenterList().contains(KyReference<KyPresenter>(m_fixed.data())));
        QVERIFY(!gauge->getSource());
    }
};

// The gauge end to end: a CAN source on the virtual bus with the fixed
// trace decoding the demo database, a peer writing EngineData; the RPM dial
// of the gauge on EngineSpeed turns to the value's angle.
class TestKyCANGaugeBus : public QObject
{
    Q_OBJECT
    KyTestCANBus m_bus;

private slots:
    void initTestCase() { QVERIFY(m_bus.init()); }

    void needleFollowsTheBus()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("project"));
        KyReference<KyTestProject> project(
            new KyTestProject(QStringLiteral("P"), dir.filePath(QStringLiteral("project"))));
        KyReference<KyCANSource> source(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), project.data()));
        project->addDataSource(source.data());
        KyReference<KyDBCComponent> dbc(KyDBCComponentFactory::instance()->createFromFile(
            nullptr, kyTestSourceDir() + QStringLiteral("/../demo/demo.dbc"), QString()));
        QVERIFY(dbc);
        KyReference<KyFixedPresenter> fixed(new KyFixedPresenter(project.data(), KyReference<KySource>(source.data())));
        project->addPresenter(fixed.data());
        fixed->attachDBCComponent(dbc.data());
        KyReference<KyDBCSignal> speed =
            fixed->getModel()->getDBC()->getSignalMatching(QStringLiteral("EngineData.EngineSpeed"));
        QVERIFY(speed);
        fixed->createGauge(speed.data());
        auto* gauge = qobject_cast<KyCANGaugePresenter*>(project->getPresenterList().last().data());
        QVERIFY(gauge);
        QCOMPARE(gauge->getQMLSource(), gaugePage("RPM"));
        QScopedPointer<QObject> view(gauge->createPresenterWidget());
        QVERIFY(gauge->showPresenterWindow(nullptr));
        QObject* dial = rootOf(view.data());
        QVERIFY(dial);
        QCOMPARE(dial->property("needleAngle").toDouble(), -225.0);

        KyCANChannel* peer = m_bus.openPeer(1);
        QVERIFY(peer);
        QVERIFY(project->prepareSession());
        QTRY_COMPARE(project->getCurrentState(), KyProject::Armed);
        // 4500 rpm = raw 18000 (0x4650) at 0.25 rpm per bit: half the scale.
        QCOMPARE(KyTestCANBus::write(peer, 256, QByteArray::fromHex("5046000000000000"), 0x2), 0);
        QTRY_COMPARE_WITH_TIMEOUT(dial->property("needleAngle").toDouble(), -225.0 + 136.0, 5000);
        // The needle's spring settles there.
        QObject* rotation = dial->findChild<QObject*>(QStringLiteral("needleRotation"));
        QVERIFY(rotation);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rotation->property("angle").toDouble() - (-89.0)) < 0.5, 10000);

        project->stop();
        source->waitForIdle();
        QCoreApplication::processEvents();
        view.reset();
        m_bus.closeAll();
    }
};

int main(int argc, char** argv)
{
    // Views render offscreen with the software scene graph.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    int status = 0;
    {
        TestKyCANGauge pages;
        status |= QTest::qExec(&pages, argc, argv);
    }
    {
        TestKyCANGaugeBus bus;
        status |= QTest::qExec(&bus, argc, argv);
    }
    return status;
}

#include "tst_kycangauge.moc"
