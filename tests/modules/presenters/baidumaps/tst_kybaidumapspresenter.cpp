// The Baidu Maps presenter on the main program's map page, against the
// loopback stand-in maps_standin.py (its BMap script on 127.0.0.1). A request
// interceptor on the presenter's profile blocks and records every request to
// any other host, so no test reaches a map service. Main thread.
#include <QtTest/QtTest>

#include "kybaidumapsjswidget.h"
#include "kybaidumapspresenter.h"
#include "kyglobalsettings.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyqueue.h"
#include "kytestmapsstandin.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kywgs84tobd09.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// A GPS source that has a datum at its current position, as one in playback.
class PositionedGPSSource : public KyGPSSource
{
public:
    using KyGPSSource::KyGPSSource;
    KyReference<KyData> getData(int index) override { return index == 0 ? current : KyReference<KyData>(); }
    KyReference<KyData> current;
};

QString bd09(double latitude, double longitude)
{
    wgs84_to_BD09_convertion(latitude, longitude);
    return QStringLiteral("%1,%2").arg(longitude, 0, 'f', 8).arg(latitude, 0, 'f', 8);
}

} // namespace

class TestKyBaiduMapsPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyTestProject> m_project;
    KyReference<PositionedGPSSource> m_source;
    KyTestMapsStandIn m_standIn;
    KyTestLoopbackOnly m_interceptor;

    void useKey(bool withKey)
    {
        m_settings->setString(QLatin1String(KyBaiduMapsPresenter::ScriptUrlKey),
                              QStringLiteral("http://127.0.0.1:%1/baidu.js").arg(m_standIn.port), false);
        if (withKey)
            m_settings->setString(QLatin1String(KyBaiduMapsPresenter::ApiKeyKey), QStringLiteral("test-ak"), false);
        else
            m_settings->removeKey(QLatin1String(KyBaiduMapsPresenter::ApiKeyKey), false);
    }
    KyReference<KyBaiduMapsPresenter> newPresenter()
    {
        KyReference<KyBaiduMapsPresenter> presenter(new KyBaiduMapsPresenter(m_project.data(), m_source.data()));
        presenter->getProfile()->setUrlRequestInterceptor(&m_interceptor);
        return presenter;
    }
    KyBaiduMapsJSWidget* openMap(KyBaiduMapsPresenter* presenter)
    {
        auto* view = qobject_cast<KyBaiduMapsJSWidget*>(presenter->createPresenterWidget());
        if (!view)
            return nullptr;
        kyTestWaitForMap(view);
        return view;
    }
    QString tracePoints(QWebEngineView* view)
    {
        return kyTestRunJs(view, QStringLiteral("trace.map(p => p.lng.toFixed(8) + ',' + p.lat.toFixed(8)).join(' ')"))
            .toString();
    }

private slots:
    void initTestCase()
    {
        m_settings = new KyGlobalSettings(m_dir.path());
        QVERIFY(m_standIn.start());
        useKey(true);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
        m_source = new PositionedGPSSource(m_project.data());
    }
    void cleanup()
    {
        QCOMPARE(m_interceptor.foreign(), QStringList());
    }
    void cleanupTestCase()
    {
        m_source.reset();
        m_project.reset();
        m_standIn.stop();
        m_settings.reset();
    }

    // The stand-in's BMap.Point gets longitude first; with the conversion on
    // the position is BD-09.
    void longitudeFirst_data()
    {
        QTest::addColumn<bool>("conversion");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("point");
        QTest::newRow("off") << false << 48.5 << 9.25 << "9.25,48.5";
        QTest::newRow("off, south west") << false << -33.5 << -70.25 << "-70.25,-33.5";
        QTest::newRow("on, Beijing") << true << 39.915 << 116.404 << "116.41662724,39.92269955";
    }
    void longitudeFirst()
    {
        QFETCH(bool, conversion);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, point);
        KyReference<KyBaiduMapsPresenter> presenter = newPresenter();
        presenter->setWgs84ToBD09Conversion(conversion);
        std::unique_ptr<KyBaiduMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        for (int i = 9; i >= 0; --i) {
            KyReference<KyGPSData> data(kyTestGpsFix(latitude + i, longitude + i));
            presenter->getDataQueue()->put(data.data(), 0);
        }
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
        QTest::qWait(300);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
        const QStringList calls = kyTestStandInCalls(view.get());
        QVERIFY2(calls.contains(QStringLiteral("Marker(") + point + QStringLiteral(")")), qPrintable(calls.join(' ')));
    }

    // A position that comes before the page has loaded, or before the map
    // script has built the map (a script that loads more on its own), is
    // shown once the map is there: the marker at it, in the trace once.
    void positionBeforeMapIsReady_data()
    {
        kyTestEarlyPositionRows();
    }
    void positionBeforeMapIsReady()
    {
        QFETCH(int, scriptDelayMs);
        const auto restore = qScopeGuard([this] { useKey(true); });
        m_settings->setString(QLatin1String(KyBaiduMapsPresenter::ScriptUrlKey),
                              QStringLiteral("http://127.0.0.1:%1/baidu.js?delay=%2").arg(m_standIn.port).arg(scriptDelayMs),
                              false);
        KyReference<KyBaiduMapsPresenter> presenter = newPresenter();
        std::unique_ptr<KyBaiduMapsJSWidget> view(
            qobject_cast<KyBaiduMapsJSWidget*>(presenter->createPresenterWidget()));
        QVERIFY(view);
        kyTestEarlyPosition(view.get(), scriptDelayMs, 48.5, 9.25);
        QTRY_VERIFY2(kyTestStandInCalls(view.get()).contains(QStringLiteral("Marker(9.25,48.5)")),
                     qPrintable(kyTestStandInCalls(view.get()).join(' ')));
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
    }

    // Backtrace: clearTrace first, then the converted points newest first;
    // without a datum nothing is emitted.
    void backtrace()
    {
        KyReference<KyBaiduMapsPresenter> presenter = newPresenter();
        presenter->setWgs84ToBD09Conversion(true);
        std::unique_ptr<KyBaiduMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        view->setNewPosition(1.0, 2.0);
        QSignalSpy clear(presenter.data(), &KyBaiduMapsPresenter::clearTrace);
        KyReference<KyGPSData> newest(kyTestGpsFix(39.915, 116.404));
        KyReference<KyGPSData> older(kyTestGpsFix(48.5, 9.25));
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 0, newest.data()), KyPresenter::BacktraceContinue);
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 1, older.data()), KyPresenter::BacktraceContinue);
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 2, nullptr), KyPresenter::BacktraceFinished);
        QCOMPARE(clear.count(), 1);
        QTRY_COMPARE(tracePoints(view.get()), QStringLiteral("9.27211135,48.50459597 116.41662724,39.92269955"));
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 0, nullptr), KyPresenter::BacktraceFinished);
        QCOMPARE(clear.count(), 1);
    }

    // Changing the conversion with an open view sends "clearTrace()" and then
    // the current position in the new system; setting the same value sends
    // nothing.
    void toggleConversion()
    {
        m_source->current = KyReference<KyData>(kyTestGpsFix(48.5, 9.25));
        KyReference<KyBaiduMapsPresenter> presenter = newPresenter();
        std::unique_ptr<KyBaiduMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        view->addToBacktrace(1.0, 2.0);
        view->addToBacktrace(3.0, 4.0);
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 2);
        presenter->setWgs84ToBD09Conversion(false);
        QTest::qWait(300);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 2);
        presenter->setWgs84ToBD09Conversion(true);
        QTRY_COMPARE(tracePoints(view.get()), bd09(48.5, 9.25));
        QCOMPARE(tracePoints(view.get()), QStringLiteral("9.27211135,48.50459597"));
        presenter->setWgs84ToBD09Conversion(false);
        QTRY_COMPARE(tracePoints(view.get()), QStringLiteral("9.25000000,48.50000000"));
        m_source->current.reset();
    }

    void withoutKey()
    {
        useKey(false);
        // Requests of earlier tests may still be in the pipe.
        QTest::qWait(300);
        m_standIn.read(200);
        m_standIn.requests.clear();
        KyReference<KyBaiduMapsPresenter> presenter = newPresenter();
        QSignalSpy log(presenter.data(), &KyComponent::newLogMessage);
        std::unique_ptr<QObject> first(presenter->createPresenterWidget());
        auto* view = qobject_cast<KyBaiduMapsJSWidget*>(first.get());
        QVERIFY(view);
        QCOMPARE(view->url().query(), QString());
        view->show();
        QTRY_COMPARE_WITH_TIMEOUT(kyTestRunJs(view, QStringLiteral("document.readyState + ' ' + typeof clearTrace")).toString(),
                                  QStringLiteral("complete function"), 30000);
        first.reset();
        std::unique_ptr<QObject> second(presenter->createPresenterWidget());
        QTest::qWait(300);
        useKey(true);
        m_standIn.read(200);
        QCOMPARE(m_standIn.requests, QStringList());
        QCOMPARE(log.count(), 1);
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("absent is on") << QString() << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("2 is on") << "2" << true;
    }
    void attributes()
    {
        QFETCH(QString, value);
        QFETCH(bool, on);
        KyReference<KyBaiduMapsPresenter> presenter(new KyBaiduMapsPresenter(m_project.data(), nullptr));
        QCOMPARE(presenter->getWgs84ToBD09Conversion(), false);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("presenter"));
        if (!value.isNull())
            element.setAttribute(QStringLiteral("wgs84_to_BD09_convertion"), value);
        presenter->load(element);
        QCOMPARE(presenter->getWgs84ToBD09Conversion(), on);
        QDomElement saved = document.createElement(QStringLiteral("presenter"));
        presenter->save(document, saved);
        QCOMPARE(saved.attribute(QStringLiteral("wgs84_to_BD09_convertion")), QString::number(int(on)));
    }

    void plugin()
    {
        KyPresenterFactory::instance()->loadPlugins();
        KyPresenterDescriptor* descriptor =
            KyPresenterFactory::instance()->getDescriptor(QStringLiteral("baidu-maps-presenter"));
        QVERIFY2(descriptor, "baidumaps_presenter not in plugins/presenter");
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/presenter/libbaidumaps_presenter.so"));
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.presenter.BaiduMaps"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyBaiduMapsPresenterDescriptor"));
        QCOMPARE(KyPresenterFactory::instance()->getPresenterList().value(QStringLiteral("baidu-maps-presenter")),
                 QStringLiteral("Baidu Maps viewer"));
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        QVERIFY(descriptor->isSourceCompatible(m_source.data(), nullptr));
        QVERIFY(!descriptor->isSourceCompatible(other.data(), nullptr));
        KyReference<KyPresenter> presenter(descriptor->create(m_project.data(), m_source.data()));
        QVERIFY(presenter);
        QCOMPARE(presenter->getObjectText(), QStringLiteral("Baidu Maps - ") + m_source->getDisplayText());
        QCOMPARE(presenter->getDescriptor(), descriptor);
    }
};

QTEST_MAIN(TestKyBaiduMapsPresenter)
#include "tst_kybaidumapspresenter.moc"
