#ifndef KYTESTMAPSSTANDIN_H
#define KYTESTMAPSSTANDIN_H

// What the map presenters' tests share: the loopback stand-in maps_standin.py
// (run as python3 $KY_MAPS_STANDIN), a request interceptor that keeps every
// page on 127.0.0.1, and the JavaScript round trip. Main thread, except
// KyTestLoopbackOnly::interceptRequest (WebEngine IO thread).

#include "kygpsdata.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

// A fix at latitude/longitude (degrees), 7 satellites, 1 MHz counter.
inline KyGPSData* kyTestGpsFix(double latitude, double longitude)
{
    return new KyGPSData(latitude, longitude, 300.0, 48.0, 0.0, 0.0, 1, 7,
                         QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC), 2.0, QByteArray(), 1000000);
}

// Every request except qrc: and data: must go to 127.0.0.1; others are
// blocked and kept for the test to fail on.
class KyTestLoopbackOnly : public QWebEngineUrlRequestInterceptor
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

// The script's result; an invalid QVariant (and a warning) after 10 s.
inline QVariant kyTestRunJs(QWebEngineView* view, const QString& script)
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

// The calls the stand-in's map classes recorded on the page.
inline QStringList kyTestStandInCalls(QWebEngineView* view)
{
    return kyTestRunJs(view, QStringLiteral("window.kyStandIn ? window.kyStandIn.calls : []")).toStringList();
}

// Shows the view and waits (up to 20 s) until the stand-in script has built
// the page's window.map.
inline void kyTestWaitForMap(QWebEngineView* view)
{
    view->resize(400, 300);
    view->show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000
           && !kyTestRunJs(view, QStringLiteral("window.map !== null && window.map !== undefined")).toBool())
        QTest::qWait(50);
}

// The rows of kyTestEarlyPosition: the stand-in's callback delay.
inline void kyTestEarlyPositionRows()
{
    QTest::addColumn<int>("scriptDelayMs");
    QTest::newRow("before the page loaded") << 0;
    QTest::newRow("before the map script is ready") << 1500;
}

// Gives view (just built, its page loading) the position latitude,
// longitude early: at once (scriptDelayMs 0: before the page has loaded),
// or once the page has loaded but before the map script, whose callback the
// stand-in delays by scriptDelayMs, has built the map. Then waits for the
// map as kyTestWaitForMap does.
template <typename View>
inline void kyTestEarlyPosition(View* view, int scriptDelayMs, double latitude, double longitude)
{
    if (scriptDelayMs > 0) {
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        QVERIFY(loaded.wait(20000));
    }
    view->setNewPosition(latitude, longitude);
    kyTestWaitForMap(view);
}

// The stand-in server process. It prints "PORT <n>" once it listens and
// "REQ <path>" for every request it serves.
struct KyTestMapsStandIn
{
    QProcess process;
    QStringList requests;
    int port = 0;

    // True once the server has told its port (within 10 s).
    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("python3"), {qEnvironmentVariable("KY_MAPS_STANDIN")});
        if (!process.waitForStarted())
            return false;
        QElapsedTimer t;
        t.start();
        while (port <= 0 && t.elapsed() < 10000)
            read(100);
        return port > 0;
    }
    // Takes what the server printed, waiting up to waitMs for more.
    void read(int waitMs)
    {
        process.waitForReadyRead(waitMs);
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT ")))
                port = line.mid(5).toInt();
            else if (line.startsWith(QLatin1String("REQ ")))
                requests.append(line.mid(4));
        }
    }
    void stop()
    {
        process.kill();
        process.waitForFinished();
    }
};

#endif // KYTESTMAPSSTANDIN_H
