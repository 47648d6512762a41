// The Google map view and its JavaScript calls. GUI thread.
#include "kygooglemapsjswidget.h"

#include "kygooglemapspresenter.h"
#include "kygooglemapswebpage.h"

#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineSettings>

#include <cstdio>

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
    // A call run while the page is still loading may be lost with the
    // document it ran in: the loaded page (also after a reload) gets the
    // snapping state again.
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok)
            setSnapToRoad(m_presenter->getSnapToRoad());
    });
    load(pageUrl);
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
    page()->runJavaScript(text);
}

void KyGoogleMapsJSWidget::setNewPosition(double latitude, double longitude)
{
    runCall(positionCall("setNewPosition", latitude, longitude));
}

void KyGoogleMapsJSWidget::clearTrace()
{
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
    runCall(QStringLiteral("setSnapToRoad(%1)").arg(v ? 1 : 0));
}
