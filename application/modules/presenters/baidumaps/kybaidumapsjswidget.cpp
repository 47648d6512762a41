// The Baidu map view and its JavaScript calls. GUI thread.
#include "kybaidumapsjswidget.h"

#include "kybaidumapspresenter.h"
#include "kybaidumapswebpage.h"

#include <QtWebEngineWidgets/QWebEngineSettings>

KyBaiduMapsJSWidget::KyBaiduMapsJSWidget(KyBaiduMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent)
    : QWebEngineView(parent)
    , m_presenter(presenter)
{
    auto* page = new KyBaiduMapsWebPage(presenter->getProfile(), this);
    // The page comes from the resources and loads the map script from the
    // address in its query.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    setPage(page);
    load(pageUrl);
}

QString KyBaiduMapsJSWidget::positionCall(const char* function, double latitude, double longitude)
{
    // QString::number always writes "." whatever the process locale.
    return QStringLiteral("%1(%2,%3)")
        .arg(QLatin1String(function), QString::number(latitude, 'f', 8), QString::number(longitude, 'f', 8));
}

void KyBaiduMapsJSWidget::setNewPosition(double latitude, double longitude)
{
    page()->runJavaScript(positionCall("setNewPosition", latitude, longitude));
}

void KyBaiduMapsJSWidget::clearTrace()
{
    page()->runJavaScript(QStringLiteral("clearTrace()"));
}

void KyBaiduMapsJSWidget::addToBacktrace(double latitude, double longitude)
{
    page()->runJavaScript(positionCall("addToBacktrace", latitude, longitude));
}
