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
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kywgs84tobd09.h"

#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

KyGPSData* fix(double latitude, double longitude)
{
    return new KyGPSData(latitude, longitude, 300.0, 48.0, 0.0, 0.0, 1, 7,
                         QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC), 2.0, QString(), 1000000);
}

// A GPS source that has a datum at its current position, as one in playback.
class PositionedGPSSource : public KyGPSSource
{
public:
    using KyGPSSource::KyGPSSource;
    KyReference<KyData> getData(int index) override { return index == 0 ? current : KyReference<KyData>(); }
    KyReference<KyData> current;
};

class LoopbackOnly : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String("qrc") || url.scheme() == QLatin1String("data")
            || url.host() == QLatin1String("127.0.0.1"))
            return;
        info.block(true);
        QMutexLocker lock(&m_mutex);
        m_foreign.append(url.toString());
    }
    QStringList foreign()
    {
        QMutexLocker lock(&m_mutex);
        return m_foreign;
    }

private:
    QMutex m_mutex;
    QStringList m_foreign;
};

QVariant runJs(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        QTest::qWait(10);
    if (!done)
        qWarning("runJavaScript gave no result: %s", qPrintable(script));
    return result;
}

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
    QProcess m_server;
    QStringList m_requests;
    int m_port = 0;
    LoopbackOnly m_interceptor;

    void readServer()
    {
        while (m_server.canReadLine()) {
            const QString line = QString::fromUtf8(m_server.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT ")))
                m_port = line.mid(5).toInt();
            else if (line.startsWith(QLatin1String("REQ ")))
                m_requests.append(line.mid(4));
        }
    }
    void useKey(bool withKey)
    {
        m_settings->setString(QLatin1String(KyBaiduMapsPresenter::ScriptUrlKey),
                              QStringLiteral("http://127.0.0.1:%1/baidu.js").arg(m_port), false);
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
        view->resize(400, 300);
        view->show();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && !runJs(view, QStringLiteral("window.map !== null && window.map !== undefined")).toBool())
            QTest::qWait(50);
        return view;
    }
    QStringList standInCalls(QWebEngineView* view)
    {
        return runJs(view, QStringLiteral("window.kyStandIn ? window.kyStandIn.calls : []")).toStringList();
    }
    QString tracePoints(QWebEngineView* view)
    {
        return runJs(view, QStringLiteral("trace.map(p => p.lng.toFixed(8) + ',' + p.lat.toFixed(8)).join(' ')"))
            .toString();
    }

private slots:
    void initTestCase()
    {
        m_settings = new KyGlobalSettings(m_dir.path());
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("python3"), { qEnvironmentVariable("KY_MAPS_STANDIN") });
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT((m_server.waitForReadyRead(100), readServer(), m_port > 0), 10000);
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
        m_server.kill();
        m_server.waitForFinished();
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
            KyReference<KyGPSData> data(fix(latitude + i, longitude + i));
            presenter->getDataQueue()->put(data.data(), 0);
        }
        QTRY_COMPARE(runJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
        QTest::qWait(300);
        QCOMPARE(runJs(view.get(), QStringLiteral("trace.length")).toInt(), 1);
        const QStringList calls = standInCalls(view.get());
        QVERIFY2(calls.contains(QStringLiteral("Marker(") + point + QStringLiteral(")")), qPrintable(calls.join(' ')));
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
        KyReference<KyGPSData> newest(fix(39.915, 116.404));
        KyReference<KyGPSData> older(fix(48.5, 9.25));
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
        m_source->current = KyReference<KyData>(fix(48.5, 9.25));
        KyReference<KyBaiduMapsPresenter> presenter = newPresenter();
        std::unique_ptr<KyBaiduMapsJSWidget> view(openMap(presenter.data()));
        QVERIFY(view);
        view->addToBacktrace(1.0, 2.0);
        view->addToBacktrace(3.0, 4.0);
        QTRY_COMPARE(runJs(view.get(), QStringLiteral("trace.length")).toInt(), 2);
        presenter->setWgs84ToBD09Conversion(false);
        QTest::qWait(300);
        QCOMPARE(runJs(view.get(), QStringLiteral("trace.length")).toInt(), 2);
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
        m_server.waitForReadyRead(200);
        readServer();
        m_requests.clear();
        KyReference<KyBaiduMapsPresenter> presenter = newPresenter();
        QSignalSpy log(presenter.data(), &KyComponent::newLogMessage);
        std::unique_ptr<QObject> first(presenter->createPresenterWidget());
        auto* view = qobject_cast<KyBaiduMapsJSWidget*>(first.get());
        QVERIFY(view);
        QCOMPARE(view->url().query(), QString());
        view->show();
        QTRY_COMPARE_WITH_TIMEOUT(runJs(view, QStringLiteral("document.readyState + ' ' + typeof clearTrace")).toString(),
                                  QStringLiteral("complete function"), 30000);
        first.reset();
        std::unique_ptr<QObject> second(presenter->createPresenterWidget());
        QTest::qWait(300);
        useKey(true);
        m_server.waitForReadyRead(200);
        readServer();
        QCOMPARE(m_requests, QStringList());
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
