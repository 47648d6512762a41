// The map view and its JavaScript calls. GUI thread.
#include "kymapsjswidget.h"

#include <QtWebEngineWidgets/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineSettings>

#include <utility>

KyMapsJSWidget::KyMapsJSWidget(QWidget* parent)
    : QWebEngineView(parent)
{
}

void KyMapsJSWidget::openPage(QWebEnginePage* page, const QUrl& url)
{
    // The page comes from the resources and loads the map script from the
    // address in its query.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    setPage(page);
    // A call run while the page is still loading is lost (its functions are
    // not defined yet, or go with the document it ran in).
    connect(this, &QWebEngineView::loadStarted, this, [this] { m_pageReady = false; });
    connect(this, &QWebEngineView::loadFinished, this, &KyMapsJSWidget::onLoadFinished);
    load(url);
}

void KyMapsJSWidget::pageLoaded()
{
}

void KyMapsJSWidget::onLoadFinished(bool ok)
{
    if (!ok)
        return;
    m_pageReady = true;
    pageLoaded();
    const QStringList calls = std::exchange(m_pendingCalls, QStringList());
    for (const QString& call : calls)
        page()->runJavaScript(call);
    if (m_hasPosition)
        page()->runJavaScript(positionCall("setNewPosition", m_latitude, m_longitude));
}

QString KyMapsJSWidget::positionCall(const char* function, double latitude, double longitude)
{
    // QString::number always writes "." whatever the process locale.
    return QStringLiteral("%1(%2,%3)")
        .arg(QLatin1String(function), QString::number(latitude, 'f', 8), QString::number(longitude, 'f', 8));
}

void KyMapsJSWidget::runCall(const QString& text)
{
    if (m_pageReady)
        page()->runJavaScript(text);
    else
        m_pendingCalls.append(text);
}

void KyMapsJSWidget::reloadPage()
{
    m_pageReady = false;
    reload();
}

void KyMapsJSWidget::setNewPosition(double latitude, double longitude)
{
    m_hasPosition = true;
    m_latitude = latitude;
    m_longitude = longitude;
    if (m_pageReady)
        page()->runJavaScript(positionCall("setNewPosition", latitude, longitude));
}

void KyMapsJSWidget::clearTrace()
{
    if (!m_pageReady) {
        // A page still loading has no trace yet.
        m_pendingCalls.clear();
        return;
    }
    runCall(QStringLiteral("clearTrace()"));
}

void KyMapsJSWidget::addToBacktrace(double latitude, double longitude)
{
    runCall(positionCall("addToBacktrace", latitude, longitude));
}
