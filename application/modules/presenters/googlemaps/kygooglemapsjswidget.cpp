// The Google map view: its page, user agent and road snapping. GUI thread.
#include "kygooglemapsjswidget.h"

#include "kygooglemapspresenter.h"
#include "kygooglemapswebpage.h"

#include <QtWebEngineWidgets/QWebEngineProfile>

const char* const KyGoogleMapsJSWidget::UserAgentWorkAround =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_6_2; en-US) AppleWebKit/532.9 (KHTML, like Gecko) "
    "Chrome/5.0.307.11 Safari/532.9";

// The initialiser saves the profile's user agent before the body can replace it;
// applyUserAgent(false) puts this saved text back.
KyGoogleMapsJSWidget::KyGoogleMapsJSWidget(KyGoogleMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent)
    : KyMapsJSWidget(parent)
    , m_presenter(presenter)
    , m_defaultUserAgent(presenter->getProfile()->httpUserAgent())
{
    // Set before openPage, so that the first request for the page already carries the chosen user
    // agent.
    applyUserAgent(presenter->getUserAgentWorkAround());
    openPage(new KyGoogleMapsWebPage(presenter->getProfile(), this), pageUrl);
}

void KyGoogleMapsJSWidget::pageLoaded()
{
    // Makes up for setSnapToRoad calls that were dropped while the page was loading.
    setSnapToRoad(m_presenter->getSnapToRoad());
}

void KyGoogleMapsJSWidget::applyUserAgent(bool workAround)
{
    m_presenter->getProfile()->setHttpUserAgent(workAround ? QString::fromLatin1(UserAgentWorkAround)
                                                           : m_defaultUserAgent);
}

void KyGoogleMapsJSWidget::finishBacktrace()
{
    // The flag is read when the slot runs, not when the signal was emitted, so a change in between
    // counts.
    if (m_presenter->getSnapToRoad())
        runCall(QStringLiteral("startBacktraceSnapToRoad()"));
}

// The value is not stored here; the presenter holds it. The page receives a number, so true runs
// setSnapToRoad(1).
void KyGoogleMapsJSWidget::setSnapToRoad(bool v)
{
    // A page still loading gets the presenter's state once it has loaded.
    if (isPageReady())
        page()->runJavaScript(QStringLiteral("setSnapToRoad(%1)").arg(v ? 1 : 0));
}
