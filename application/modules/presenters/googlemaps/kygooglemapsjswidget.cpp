// The Google map view and its JavaScript calls. GUI thread.
#include "kygooglemapsjswidget.h"

#include "kygooglemapspresenter.h"
#include "kygooglemapswebpage.h"

#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineSettings>

#include <cstdio>
#include <utility>

const char* const KyGoogleMapsJSWidget::UserAgentWorkAround =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_6_2; en-US) AppleWebKit/532.9 (KHTML, like Gecko) "
    "Chrome/5.0.307.11 Safari/532.9";

KyGoogleMapsJSWidget::KyGoogleMapsJSWidget(KyGoogleMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent)
    : QWebEngineView(parent)
    , m_presenter(presenter)
    , m_defaultUserAgent(presenter->getProfile()->httpUserAgent())
{
    applyUserAgent(presenter->getUserAgentWorkAround());
    auto* page = new KyGoogleMapsWebPage(presenter->getProfile(), this);
    // The page comes from the resources and loads the map script from the
    // address in its query.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    setPage(page);
    // A call run while the page is still loading is lost (its functions are
    // not defined yet, or go with the document it ran in).
    connect(this, &QWebEngineView::loadStarted, this, [this] { m_pageReady = false; });
    connect(this, &QWebEngineView::loadFinished, this, &KyGoogleMapsJSWidget::onLoadFinished);
    load(pageUrl);
}

void KyGoogleMapsJSWidget::onLoadFinished(bool ok)
{
    if (!ok)
        return;
    m_pageReady = true;
    setSnapToRoad(m_presenter->getSnapToRoad());
    const QStringList calls = std::exchange(m_pendingCalls, QStringList());
    for (const QString& call : calls)
        page()->runJavaScript(call);
    if (m_hasPosition)
        page()->runJavaScript(positionCall("setNewPosition", m_latitude, m_longitude));
}

QString KyGoogleMapsJSWidget::positionCall(const char* function, double latitude, double longitude)
{
    // QString::number always writes "." whatever the process locale.
    return QStringLiteral("%1(%2,%3)")
        .arg(QLatin1String(function), QString::number(latitude, 'f', 8), QString::number(longitude, 'f', 8));
}

void KyGoogleMapsJSWidget::applyUserAgent(bool workAround)
{
    m_presenter->getProfile()->setHttpUserAgent(workAround ? QString::fromLatin1(UserAgentWorkAround)
                                                           : m_defaultUserAgent);
}

void KyGoogleMapsJSWidget::runCall(const QString& text)
{
    if (m_pageReady)
        page()->runJavaScript(text);
    else
        m_pendingCalls.append(text);
}

void KyGoogleMapsJSWidget::reloadPage()
{
    m_pageReady = false;
    reload();
}

void KyGoogleMapsJSWidget::setNewPosition(double latitude, double longitude)
{
    m_hasPosition = true;
    m_latitude = latitude;
    m_longitude = longitude;
    if (m_pageReady)
        page()->runJavaScript(positionCall("setNewPosition", latitude, longitude));
}

void KyGoogleMapsJSWidget::clearTrace()
{
    if (!m_pageReady) {
        // A page still loading has no trace yet.
        m_pendingCalls.clear();
        return;
    }
    runCall(QStringLiteral("clearTrace()"));
}

void KyGoogleMapsJSWidget::addToBacktrace(double latitude, double longitude)
{
    runCall(positionCall("addToBacktrace", latitude, longitude));
}

void KyGoogleMapsJSWidget::finishBacktrace()
{
    if (m_presenter->getSnapToRoad())
        runCall(QStringLiteral("startBacktraceSnapToRoad()"));
}

void KyGoogleMapsJSWidget::setSnapToRoad(bool v)
{
    // A page still loading gets the presenter's state once it has loaded.
    if (m_pageReady)
        page()->runJavaScript(QStringLiteral("setSnapToRoad(%1)").arg(v ? 1 : 0));
}
