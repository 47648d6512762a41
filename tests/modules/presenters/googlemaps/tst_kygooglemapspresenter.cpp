// The Google Maps presenter on the main program's map page, against the
// loopback stand-in maps_standin.py (map script and roads service on
// 127.0.0.1). A request interceptor on the presenter's profile blocks and
// records every request to any other host, so no test reaches a map service.
// Positions go into the presenter's listener queue of a GPS source as the
// source's worker does; backtraces are handed to handleBacktraceData as the
// dispatch thread does. Main thread.
#include <QtTest/QtTest>

#include "kyglobalsettings.h"
#include "kygooglemapsjswidget.h"
#include "kygooglemapspresenter.h"
#include "kygooglemapswebpage.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyqueue.h"
#include "kytestclock.h"
#include "kytestmapsstandin.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QScopeGuard>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// The capture steps of the source's worker, run on the test thread.
class CaptureGPSSource : public KyGPSSource
{
public:
    using KyGPSSource::KyGPSSource;
    using KyGPSSource::captureFrame;
    using KyGPSSource::dispatchIncomingData;
    using KyGPSSource::finishCapture;
    using KyGPSSource::setupSourceForCapture;

protected:
    ~CaptureGPSSource() override = default;
};

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

// Python sends one GGA sentence (checksum made there) to 127.0.0.1:port.
const char NmeaSender[] = R"(
import socket, sys
body = "GPGGA,120000.00,%s,%s,%s,%s,1,07,1.0,300.0,M,48.0,M,," % tuple(sys.argv[2:6])
sum = 0
for c in body:
    sum ^= ord(c)
line = "$%s*%02X\r\n" % (body, sum)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(line.encode(), ("127.0.0.1", int(sys.argv[1])))
)";

} // namespace

class TestKyGoogleMapsPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyTestProject> m_project;
    KyReference<KyGPSSource> m_source;
    KyTestMapsStandIn m_standIn;
    KyTestLoopbackOnly m_interceptor;

    QStringList roadsRequests()
    {
        m_standIn.read(200);
        QStringList list;
        for (const QString& r : qAsConst(m_standIn.requests))
            if (r.startsWith(QLatin1String("/v1/snapToRoads")))
                list.append(r);
        return list;
    }
    void useKey(bool withKey)
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_standIn.port);
        m_settings->setString(QLatin1String(KyGoogleMapsPresenter::ScriptUrlKey), base + QStringLiteral("/maps.js"),
                              false);
        m_settings->setString(QLatin1String(KyGoogleMapsPresenter::RoadsUrlKey), base, false);
        if (withKey)
            m_settings->setString(QLatin1String(KyGoogleMapsPresenter::ApiKeyKey), QStringLiteral("test-key"), false);
        else
            m_settings->removeKey(QLatin1String(KyGoogleMapsPresenter::ApiKeyKey), false);
    }
    KyReference<KyGoogleMapsPresenter> newPresenter(KySource* source = nullptr)
    {
        KyReference<KyGoogleMapsPresenter> presenter(new KyGoogleMapsPresenter(
            m_project.data(), source ? source : static_cast<KySource*>(m_source.data())));
        presenter->getProfile()->setUrlRequestInterceptor(&m_interceptor);
        return presenter;
    }
    // Opens the view and waits until the stand-in script has built the map.
    KyGoogleMapsJSWidget* openMap(KyGoogleMapsPresenter* presenter)
    {
        auto* view = qobject_cast<KyGoogleMapsJSWidget*>(presenter->createPresenterWidget());
        if (!view)
            return nullptr;
        kyTestWaitForMap(view);
        return view;
    }

private slots:
    void initTestCase()
    {
        m_settings = new KyGlobalSettings(m_dir.path());
        QVERIFY(m_standIn.start());
        useKey(true);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
        m_source = new KyGPSSource(m_project.data());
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

    void callText_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("text");
        QTest::newRow("north east") << 48.5 << 9.25 << "setNewPosition(48.50000000,9.25000000)";
        QTest::newRow("south west") << -33.5 << -70.25 << "setNewPosition(-33.50000000,-70.25000000)";
        QTest::newRow("8 decimals") << 0.123456789 << -0.000000004 << "setNewPosition(0.12345679,-0.00000000)";
    }
    void callText()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(KyGoogleMapsJSWidget::positionCall("setNewPosition", latitude, longitude), text);
        QLocale::setDefault(QLocale::c());
    }

    void consoleLine()
    {
        QCOMPARE(KyGoogleMapsWebPage::consoleLine(QWebEnginePage::ErrorMessageLevel, QStringLiteral("boom"), 12,
                                                  QStringLiteral("qrc:/html/google_maps_js.html?key=secret")),
                 QStringLiteral("GOOGLE-MAPS-js Error@qrc:/html/google_maps_js.html@12 boom"));
    }

    // Ten positions queued before the GUI thread runs: one call, the tenth;
    // the page pans there, zooms to 13 and makes the marker "GPS".
    void livePositions_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("north east") << 48.5 << 9.25;
        QTest::newRow("south west") << -33.5 << -70.25;
    }
    void livePositions()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        std::unique_ptr<KyGoogleMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        QVERIFY(kyTestStandInCalls(view.get()).contains(QStringLiteral("Map(3)")));
        for (int i = 9; i >= 0; --i) {
            KyReference<KyGPSData> data(kyTestGpsFix(latitude + i, longitude + i));
            presenter->getDataQueue()->put(data.data(), 0);
        }
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
        QTest::qWait(300);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace[0].lat")).toDouble(), latitude);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace[0].lng")).toDouble(), longitude);
        const QStringList calls = kyTestStandInCalls(view.get());
        const QString position = QStringLiteral("%1,%2").arg(latitude).arg(longitude);
        QVERIFY2(calls.contains(QStringLiteral("panTo(") + position + QStringLiteral(")")), qPrintable(calls.join(' ')));
        QVERIFY(calls.contains(QStringLiteral("setZoom(13)")));
        QVERIFY(calls.contains(QStringLiteral("Marker(GPS,") + position + QStringLiteral(")")));
        QVERIFY(presenter->getDataQueue()->isEmpty());
        // Snapping is off: no request to the roads service.
        QCOMPARE(roadsRequests(), QStringList());
    }

    // A position that comes before the page has loaded, or before the map
    // script has built the map (a script that loads more on its own), is
    // shown once the map is there: the marker "GPS" at it, in the trace once.
    void positionBeforeMapIsReady_data()
    {
        kyTestEarlyPositionRows();
    }
    void positionBeforeMapIsReady()
    {
        QFETCH(int, scriptDelayMs);
        const auto restore = qScopeGuard([this] { useKey(true); });
        m_settings->setString(QLatin1String(KyGoogleMapsPresenter::ScriptUrlKey),
                              QStringLiteral("http://127.0.0.1:%1/maps.js?delay=%2").arg(m_standIn.port).arg(scriptDelayMs),
                              false);
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        std::unique_ptr<KyGoogleMapsJSWidget> view(
            qobject_cast<KyGoogleMapsJSWidget*>(presenter->createPresenterWidget()));
        QVERIFY(view);
        kyTestEarlyPosition(view.get(), scriptDelayMs, 48.5, 9.25);
        QTRY_VERIFY2(kyTestStandInCalls(view.get()).contains(QStringLiteral("Marker(GPS,48.5,9.25)")),
                     qPrintable(kyTestStandInCalls(view.get()).join(' ')));
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
    }

    // NMEA from Python over UDP to a GPS source on "UDP://127.0.0.1:<port>";
    // the source's record reaches the presenter's listener queue and the page.
    void nmeaOverUdp_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("trace");
        QTest::newRow("north east") << QStringList{ "4830.0000", "N", "00915.0000", "E" } << "48.5,9.25";
        QTest::newRow("south west") << QStringList{ "3330.0000", "S", "07015.0000", "W" } << "-33.5,-70.25";
    }
    void nmeaOverUdp()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, trace);
        const quint16 port = freeUdpPort();
        KyReference<CaptureGPSSource> source(
            new CaptureGPSSource(m_project.data(), QStringLiteral("UDP://127.0.0.1:%1").arg(port), QString()));
        source->setUpdateRateInMs(50);
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter(source.data());
        std::unique_ptr<KyGoogleMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(source->setupSourceForCapture());
        QCOMPARE(QProcess::execute(QStringLiteral("python3"),
                                   QStringList{ QStringLiteral("-c"), QString::fromLatin1(NmeaSender),
                                                QString::number(port) } + fields),
                 0);
        clock->setNow(2000000);
        bool flag = false;
        KyReference<KyData> record;
        QDeadlineTimer deadline(3000);
        while (!record && !deadline.hasExpired())
            record = source->captureFrame(100, clock.get(), flag);
        if (!record)
            record = source->captureFrame(0, clock.get(), flag);
        QVERIFY(record);
        QVERIFY(source->dispatchIncomingData(record));
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.map(p => p.lat + ',' + p.lng).join(' ')")).toString(),
                     trace);
        source->finishCapture();
        view.reset();
        presenter.reset();
    }

    // "clearTrace()" comes before the first "addToBacktrace": the live point
    // goes, the backtrace builds the trace in the order driven. A backtrace
    // without earlier data only finishes it; with snapping off the end sends
    // nothing to the roads service. A seek clears the trace.
    void backtrace()
    {
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        std::unique_ptr<KyGoogleMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        view->setNewPosition(1.0, 2.0);
        QSignalSpy clear(presenter.data(), &KyGoogleMapsPresenter::clearTrace);
        QSignalSpy finish(presenter.data(), &KyGoogleMapsPresenter::finishBacktrace);
        KyReference<KyGPSData> newest(kyTestGpsFix(10.5, 20.5));
        KyReference<KyGPSData> older(kyTestGpsFix(10.25, 20.25));
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 0, newest.data()), KyPresenter::BacktraceContinue);
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 1, older.data()), KyPresenter::BacktraceContinue);
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 2, nullptr), KyPresenter::BacktraceFinished);
        QCOMPARE(clear.count(), 1);
        QCOMPARE(finish.count(), 1);
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.map(p => p.lat + ',' + p.lng).join(' ')")).toString(),
                     QStringLiteral("10.25,20.25 10.5,20.5"));

        clear.clear();
        finish.clear();
        QCOMPARE(presenter->handleBacktraceData(m_source.data(), 0, nullptr), KyPresenter::BacktraceFinished);
        QCOMPARE(clear.count(), 0);
        QCOMPARE(finish.count(), 1);
        QTest::qWait(300);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 2);
        QCOMPARE(roadsRequests(), QStringList());

        // A seek clears the trace at once; its end finds no datum here.
        emit m_source->startSeek();
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 0);
        emit m_source->endSeek();
        QTest::qWait(200);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 0);

        KyReference<KyGoogleMapsPresenter> noSource(new KyGoogleMapsPresenter(m_project.data(), nullptr));
        QSignalSpy none(noSource.data(), &KyGoogleMapsPresenter::finishBacktrace);
        QCOMPARE(noSource->handleBacktraceData(nullptr, 0, newest.data()), KyPresenter::BacktraceFinished);
        QCOMPARE(none.count(), 0);
        noSource->refresh(); // no source: nothing, no crash
    }

    // Ticking "Snap to roads" snaps the whole trace again, 31 points per
    // request with path, key and interpolate=true; a live position then asks
    // for the newest 31.
    void snapToRoads()
    {
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        std::unique_ptr<KyGoogleMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        for (int i = 39; i >= 0; --i)
            view->addToBacktrace(40.0 + i * 0.01, 8.0);
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 40);
        view->finishBacktrace();
        QTest::qWait(300);
        QCOMPARE(roadsRequests(), QStringList());

        presenter->setSnapToRoad(true);
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("snapped.length")).toInt(), 40);
        QStringList requests = roadsRequests();
        QCOMPARE(requests.size(), 2);
        const QUrlQuery first(QUrl(requests.at(0)).query());
        const QStringList points = first.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded).split('|');
        QCOMPARE(points.size(), 31);
        QCOMPARE(points.first(), QStringLiteral("40,8"));
        QCOMPARE(points.last(), QStringLiteral("40.3,8"));
        QCOMPARE(first.queryItemValue(QStringLiteral("key")), QStringLiteral("test-key"));
        QCOMPARE(first.queryItemValue(QStringLiteral("interpolate")), QStringLiteral("true"));
        QCOMPARE(QUrlQuery(QUrl(requests.at(1)).query())
                     .queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded)
                     .split('|')
                     .size(),
                 9);
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("snapped[0].lat")).toDouble(), 40.001);

        view->setNewPosition(41.0, 8.5);
        QTRY_COMPARE(roadsRequests().size(), 3);
        const QStringList live =
            QUrlQuery(QUrl(roadsRequests().at(2)).query()).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded).split('|');
        QCOMPARE(live.size(), 31);
        QCOMPARE(live.last(), QStringLiteral("41,8.5"));

        m_standIn.requests.clear();
        presenter->setSnapToRoad(false);
        view->setNewPosition(41.5, 8.5);
        view->finishBacktrace();
        QTRY_COMPARE(kyTestRunJs(view.get(), QStringLiteral("trace.length")).toInt(), 42);
        QTest::qWait(300);
        QCOMPARE(roadsRequests(), QStringList());
        QCOMPARE(kyTestRunJs(view.get(), QStringLiteral("snapped.length")).toInt(), 0);
    }

    // A presenter saved with snapping on snaps in the page it opens, and
    // again after a reload.
    void snapOnAtOpen()
    {
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        presenter->setSnapToRoad(true);
        std::unique_ptr<KyGoogleMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        QTRY_VERIFY(kyTestRunJs(view.get(), QStringLiteral("snapOn")).toBool());
        presenter->getReloadAction()->trigger();
        QTRY_VERIFY(!kyTestRunJs(view.get(), QStringLiteral("window.map")).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(kyTestRunJs(view.get(), QStringLiteral("!!window.map && snapOn")).toBool(), 20000);
    }

    // Without a key the page requests nothing; the presenter says so once.
    void withoutKey()
    {
        useKey(false);
        // Requests of earlier tests may still be in the pipe.
        QTest::qWait(300);
        m_standIn.read(200);
        m_standIn.requests.clear();
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        QSignalSpy log(presenter.data(), &KyComponent::newLogMessage);
        std::unique_ptr<QObject> first(presenter->createPresenterWidget());
        auto* view = qobject_cast<KyGoogleMapsJSWidget*>(first.get());
        QVERIFY(view);
        QCOMPARE(view->url().query(), QString());
        view->show();
        QTRY_COMPARE_WITH_TIMEOUT(kyTestRunJs(view, QStringLiteral("document.readyState + ' ' + typeof clearTrace")).toString(),
                                  QStringLiteral("complete function"), 30000);
        view->setNewPosition(1, 2);
        QTRY_COMPARE(kyTestRunJs(view, QStringLiteral("trace.length")).toInt(), 1);
        first.reset();
        std::unique_ptr<QObject> second(presenter->createPresenterWidget());
        QTest::qWait(300);
        useKey(true);
        m_standIn.read(200);
        QCOMPARE(m_standIn.requests, QStringList());
        QCOMPARE(log.count(), 1);
        QVERIFY(log.at(0).at(0).toString().contains(QLatin1String("google_maps_api_key")));
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QString>("snap");
        QTest::addColumn<bool>("userAgentOn");
        QTest::addColumn<bool>("snapOn");
        QTest::newRow("absent") << QString() << QString() << false << false;
        QTest::newRow("2 is on") << "2" << "2" << true << true;
        QTest::newRow("0 and 1") << "0" << "1" << false << true;
    }
    void attributes()
    {
        QFETCH(QString, userAgent);
        QFETCH(QString, snap);
        QFETCH(bool, userAgentOn);
        QFETCH(bool, snapOn);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("presenter"));
        if (!userAgent.isNull())
            element.setAttribute(QStringLiteral("user_agent_work_around"), userAgent);
        if (!snap.isNull())
            element.setAttribute(QStringLiteral("snap_to_road"), snap);
        KyReference<KyGoogleMapsPresenter> presenter(new KyGoogleMapsPresenter(m_project.data(), nullptr));
        presenter->load(element);
        QCOMPARE(presenter->getUserAgentWorkAround(), userAgentOn);
        QCOMPARE(presenter->getSnapToRoad(), snapOn);
        QDomElement saved = document.createElement(QStringLiteral("presenter"));
        presenter->save(document, saved);
        QCOMPARE(saved.attribute(QStringLiteral("user_agent_work_around")), QString::number(int(userAgentOn)));
        QCOMPARE(saved.attribute(QStringLiteral("snap_to_road")), QString::number(int(snapOn)));
    }

    // The work-around sets the fixed user agent on the profile, and back.
    void userAgent()
    {
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        const QString original = presenter->getProfile()->httpUserAgent();
        std::unique_ptr<QObject> view(presenter->createPresenterWidget());
        presenter->setUserAgentWorkAround(true);
        QCOMPARE(presenter->getProfile()->httpUserAgent(), QString::fromLatin1(KyGoogleMapsJSWidget::UserAgentWorkAround));
        presenter->setUserAgentWorkAround(false);
        QCOMPARE(presenter->getProfile()->httpUserAgent(), original);
        QCOMPARE(presenter->getObjectText(), QStringLiteral("Google Maps - ") + m_source->getDisplayText());
        const QList<QAction*> actions = presenter->actions(nullptr);
        QCOMPARE(actions.last()->text(), QStringLiteral("Reload Google Maps"));
    }

    // The 2214 ms timer refreshes and starts a backtrace; a view closed
    // before it fires cancels it.
    void firstRefreshTimer_data()
    {
        QTest::addColumn<bool>("closeView");
        QTest::newRow("view open") << false;
        QTest::newRow("view closed") << true;
    }
    void firstRefreshTimer()
    {
        QFETCH(bool, closeView);
        KyReference<KyGoogleMapsPresenter> presenter = newPresenter();
        m_project->addPresenter(presenter.data());
        QSignalSpy finish(presenter.data(), &KyGoogleMapsPresenter::finishBacktrace);
        std::unique_ptr<QObject> view(presenter->createPresenterWidget());
        if (closeView)
            view.reset();
        QTest::qWait(3500);
        QCOMPARE(finish.count() > 0, !closeView);
        view.reset();
        m_project->removeComponentFromProject(presenter.data());
    }

    void plugin()
    {
        KyPresenterFactory::instance()->loadPlugins();
        KyPresenterDescriptor* descriptor =
            KyPresenterFactory::instance()->getDescriptor(QStringLiteral("google-maps-presenter"));
        QVERIFY2(descriptor, "googlemaps_presenter not in plugins/presenter");
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/presenter/libgooglemaps_presenter.so"));
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.presenter.GoogleMaps"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyGoogleMapsDescriptor"));
        QCOMPARE(KyPresenterFactory::instance()->getPresenterList().value(QStringLiteral("google-maps-presenter")),
                 QStringLiteral("Google Maps viewer"));
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        QVERIFY(descriptor->isSourceCompatible(m_source.data(), nullptr));
        QVERIFY(!descriptor->isSourceCompatible(other.data(), nullptr));
    }
};

QTEST_MAIN(TestKyGoogleMapsPresenter)
#include "tst_kygooglemapspresenter.moc"
