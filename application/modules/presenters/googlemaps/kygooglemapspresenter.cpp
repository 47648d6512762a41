// The Google Maps presenter: its view, the roads address, settings. GUI
// thread.
#include "kygooglemapspresenter.h"

#include "kyglobalsettings.h"
#include "kygooglemapsjswidget.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"

#include <QtCore/QUrlQuery>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtXml/QDomElement>

namespace {
// The same text as in KyGoogleMapsDescriptor's constructor; getDescriptor depends on the two being
// equal.
const char TypeName[] = "google-maps-presenter";
const char IconPath[] = ":/icons/session/google-maps.png";
} // namespace

const char* const KyGoogleMapsPresenter::PageUrl = "qrc:/html/google_maps_js.html";
const char* const KyGoogleMapsPresenter::ScriptUrlKey = "google_maps_script_url";
const char* const KyGoogleMapsPresenter::RoadsUrlKey = "google_maps_roads_url";
const char* const KyGoogleMapsPresenter::ApiKeyKey = "google_maps_api_key";

KyGoogleMapsPresenter::KyGoogleMapsPresenter(KyProject* project, KySource* source)
    : KyMapsPresenter(project, source, {"Google Maps", PageUrl, ScriptUrlKey, ApiKeyKey})
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("userAgentWorkAround"),
                                         tr("HTTP user agent work-around")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("snapToRoad"),
                                         tr("Snap to roads")));
    // The action belongs to the presenter and not to the view, so it can be triggered while no
    // view is open.
    m_reloadAction = new QAction(tr("Reload Google Maps"), this);
    connect(m_reloadAction, &QAction::triggered, this, &KyGoogleMapsPresenter::onReloadAction);
}

KyGoogleMapsPresenter::~KyGoogleMapsPresenter() = default;

QIcon KyGoogleMapsPresenter::getIcon()
{
    return QIcon(QLatin1String(IconPath));
}

QList<QAction*> KyGoogleMapsPresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KyMapsPresenter::actions(parent);
    // The same action object is handed out on each call and stays owned by the presenter; callers
    // must not delete it.
    list.append(m_reloadAction);
    return list;
}

KyPresenterDescriptor* KyGoogleMapsPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(TypeName));
}

void KyGoogleMapsPresenter::addQueryItems(QUrlQuery& query, KyGlobalSettings* settings) const
{
    // Read from the settings each time a query is built, so no copy of the address is kept here.
    query.addQueryItem(QStringLiteral("roads"), settings->getString(QLatin1String(RoadsUrlKey)));
}

KyMapsJSWidget* KyGoogleMapsPresenter::createMapView(const QUrl& url)
{
    // getMapView relies on this type for its static cast.
    return new KyGoogleMapsJSWidget(this, url);
}

QObject* KyGoogleMapsPresenter::createPresenterWidget()
{
    // The base call has to come first: the view it creates is used below without a null check.
    QObject* view = KyMapsPresenter::createPresenterWidget();
    KyGoogleMapsJSWidget* mapView = getMapView();
    // Queued, so the slot runs later from the view's event loop and the emitting thread does not
    // call into the page itself.
    connect(this, &KyGoogleMapsPresenter::finishBacktrace, mapView, &KyGoogleMapsJSWidget::finishBacktrace,
            Qt::QueuedConnection);
    // Has an effect only if the page is already loaded; otherwise pageLoaded sends the state
    // later.
    mapView->setSnapToRoad(m_snapToRoad);
    return view;
}

void KyGoogleMapsPresenter::onReloadAction()
{
    KyGoogleMapsJSWidget* view = getMapView();
    // Without a view there is nothing to reload, and the project is not asked for a backtrace
    // either.
    if (!view)
        return;
    // A reload discards the page's script state, including what was drawn, so the project is then
    // asked to run the backtrace again.
    view->reloadPage();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

void KyGoogleMapsPresenter::backtraceEnded()
{
    // createPresenterWidget connects this signal to the view; with no view connected, the emit
    // does nothing.
    emit finishBacktrace();
}

void KyGoogleMapsPresenter::setUserAgentWorkAround(bool on)
{
    m_userAgentWorkAround = on;
    // With no view open the flag is enough, as the view's constructor reads it.
    if (KyGoogleMapsJSWidget* view = getMapView()) {
        // The user agent must be in place before the reload, because the reload's request is what
        // carries it.
        view->applyUserAgent(on);
        view->reloadPage();
    }
}

void KyGoogleMapsPresenter::setSnapToRoad(bool on)
{
    // Unlike setUserAgentWorkAround, an unchanged value is not passed on to the page.
    if (on == m_snapToRoad)
        return;
    m_snapToRoad = on;
    if (KyGoogleMapsJSWidget* view = getMapView())
        view->setSnapToRoad(on);
}

void KyGoogleMapsPresenter::save(QDomDocument& document, QDomElement& element)
{
    KyMapsPresenter::save(document, element);
    // Both flags are written as 1 or 0 under the names load reads; a renamed attribute would load
    // as off.
    element.setAttribute(QStringLiteral("user_agent_work_around"), m_userAgentWorkAround ? 1 : 0);
    element.setAttribute(QStringLiteral("snap_to_road"), m_snapToRoad ? 1 : 0);
}

void KyGoogleMapsPresenter::load(QDomElement& element)
{
    KyMapsPresenter::load(element);
    // The fields are set directly and not through the setters, so loading causes no page reload. A
    // view built afterwards picks up both: its constructor reads the user agent flag, pageLoaded
    // the snapping. A missing attribute means off.
    m_userAgentWorkAround = element.attribute(QStringLiteral("user_agent_work_around"), QStringLiteral("0")).toInt() != 0;
    m_snapToRoad = element.attribute(QStringLiteral("snap_to_road"), QStringLiteral("0")).toInt() != 0;
}
