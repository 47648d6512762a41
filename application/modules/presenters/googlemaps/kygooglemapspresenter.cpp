// The Google Maps presenter: data path, backtrace, settings. GUI thread.
#include "kygooglemapspresenter.h"

#include "kydata.h"
#include "kyglobalsettings.h"
#include "kygooglemapsjswidget.h"
#include "kygooglemapswebpage.h"
#include "kygpsdata.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QIcon>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWidgets/QAction>
#include <QtXml/QDomElement>

namespace {
const char TypeName[] = "google-maps-presenter";
const char IconPath[] = ":/icons/session/google-maps.png";
// Until the page has loaded, its script and the first position.
const int FirstRefreshMs = 2214;
} // namespace

const char* const KyGoogleMapsPresenter::PageUrl = "qrc:/html/google_maps_js.html";
const char* const KyGoogleMapsPresenter::ScriptUrlKey = "google_maps_script_url";
const char* const KyGoogleMapsPresenter::RoadsUrlKey = "google_maps_roads_url";
const char* const KyGoogleMapsPresenter::ApiKeyKey = "google_maps_api_key";

KyGoogleMapsPresenter::KyGoogleMapsPresenter(KyProject* project, KySource* source)
    : KySingleSourcePresenter(project, KyReference<KySource>(source), QColor())
    , m_profile(new QWebEngineProfile(this))
{
    if (source)
        setup();
    if (project) {
        connect(project, &KyProject::dataSelected, this, &KyGoogleMapsPresenter::onDataSelected);
        connect(project, &KyProject::clearSelection, this, &KyGoogleMapsPresenter::onClearSelection);
    }
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("userAgentWorkAround"),
                                         tr("HTTP user agent work-around")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("snapToRoad"),
                                         tr("Snap to roads")));
    m_reloadAction = new QAction(tr("Reload Google Maps"), this);
    connect(m_reloadAction, &QAction::triggered, this, &KyGoogleMapsPresenter::onReloadAction);
}

KyGoogleMapsPresenter::~KyGoogleMapsPresenter()
{
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    delete m_mapView.data();
    m_queue.reset();
}

const QString KyGoogleMapsPresenter::getObjectText()
{
    QString text = formatObjectText("Google Maps");
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

QIcon KyGoogleMapsPresenter::getIcon()
{
    return QIcon(QLatin1String(IconPath));
}

QList<QAction*> KyGoogleMapsPresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KySingleSourcePresenter::actions(parent);
    list.append(m_reloadAction);
    return list;
}

KyPresenterDescriptor* KyGoogleMapsPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(TypeName));
}

void KyGoogleMapsPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyGoogleMapsPresenter::onDataAvailable,
            Qt::QueuedConnection);
    m_queue->clear();
    connect(source.data(), &KySource::startSeek, this, &KyGoogleMapsPresenter::onStartSeek);
    connect(source.data(), &KySource::endSeek, this, &KyGoogleMapsPresenter::refresh);
}

void KyGoogleMapsPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
        m_queue.reset();
    }
    disconnect(source.data(), nullptr, this, nullptr);
}

void KyGoogleMapsPresenter::show(const KyData* data)
{
    const auto* gps = dynamic_cast<const KyGPSData*>(data);
    if (gps && m_mapView)
        m_mapView->setNewPosition(gps->getLatitude(), gps->getLongitude());
}

void KyGoogleMapsPresenter::onDataAvailable()
{
    if (!m_queue)
        return;
    const KyReference<KyRefCountingObjBase> latest = m_queue->takeLatest();
    show(static_cast<KyData*>(latest.data()));
}

void KyGoogleMapsPresenter::refresh()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    const KyReference<KyData> data = source->getData(0);
    show(data.data());
}

QUrl KyGoogleMapsPresenter::pageUrl()
{
    QUrl url{QString::fromLatin1(PageUrl)};
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString key = settings ? settings->getString(QLatin1String(ApiKeyKey)) : QString();
    if (key.isEmpty()) {
        if (!m_missingKeyLogged) {
            m_missingKeyLogged = true;
            emit newLogMessage(tr("Google Maps: no API key in the settings (\"%1\"); the map is not loaded")
                                   .arg(QLatin1String(ApiKeyKey)));
        }
        return url;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("script"), settings->getString(QLatin1String(ScriptUrlKey)));
    query.addQueryItem(QStringLiteral("roads"), settings->getString(QLatin1String(RoadsUrlKey)));
    query.addQueryItem(QStringLiteral("key"), key);
    url.setQuery(query);
    return url;
}

QObject* KyGoogleMapsPresenter::createPresenterWidget()
{
    auto* view = new KyGoogleMapsJSWidget(this, pageUrl());
    m_mapView = view;
    connect(view, &QObject::destroyed, this, &KyGoogleMapsPresenter::onPresenterWidgetDestroyed);
    connect(this, &KyGoogleMapsPresenter::addToBacktrace, view, &KyGoogleMapsJSWidget::addToBacktrace,
            Qt::QueuedConnection);
    connect(this, &KyGoogleMapsPresenter::clearTrace, view, &KyGoogleMapsJSWidget::clearTrace, Qt::QueuedConnection);
    connect(this, &KyGoogleMapsPresenter::finishBacktrace, view, &KyGoogleMapsJSWidget::finishBacktrace,
            Qt::QueuedConnection);
    view->setSnapToRoad(m_snapToRoad);
    if (getSource()) {
        // Bound to the view: a view closed before it fires drops the call.
        QTimer::singleShot(FirstRefreshMs, Qt::VeryCoarseTimer, view, [this]() {
            refresh();
            if (KyProject* project = getProject())
                project->startBacktraceUpdate();
        });
    }
    return view;
}

void KyGoogleMapsPresenter::disposePresenterWidget()
{
    delete m_mapView.data();
    m_mapView = nullptr;
}

void KyGoogleMapsPresenter::onPresenterWidgetDestroyed()
{
    m_mapView = nullptr;
}

void KyGoogleMapsPresenter::onDataSelected(KySource*, KyData*)
{
}

void KyGoogleMapsPresenter::onClearSelection()
{
}

void KyGoogleMapsPresenter::onStartSeek()
{
    if (m_mapView)
        m_mapView->clearTrace();
}

void KyGoogleMapsPresenter::onReloadAction()
{
    if (!m_mapView)
        return;
    m_mapView->reloadPage();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

KyPresenter::BacktraceResult KyGoogleMapsPresenter::handleBacktraceData(KySource*, int depth, KyData* data)
{
    if (!getSource())
        return BacktraceFinished;
    const auto* gps = dynamic_cast<const KyGPSData*>(data);
    if (!gps) {
        emit finishBacktrace();
        return BacktraceFinished;
    }
    if (depth == 0)
        emit clearTrace();
    emit addToBacktrace(gps->getLatitude(), gps->getLongitude());
    return BacktraceContinue;
}

void KyGoogleMapsPresenter::setUserAgentWorkAround(bool on)
{
    m_userAgentWorkAround = on;
    if (m_mapView) {
        m_mapView->applyUserAgent(on);
        m_mapView->reloadPage();
    }
}

void KyGoogleMapsPresenter::setSnapToRoad(bool on)
{
    if (on == m_snapToRoad)
        return;
    m_snapToRoad = on;
    if (m_mapView)
        m_mapView->setSnapToRoad(on);
}

void KyGoogleMapsPresenter::save(QDomDocument& document, QDomElement& element)
{
    KySingleSourcePresenter::save(document, element);
    element.setAttribute(QStringLiteral("user_agent_work_around"), m_userAgentWorkAround ? 1 : 0);
    element.setAttribute(QStringLiteral("snap_to_road"), m_snapToRoad ? 1 : 0);
}

void KyGoogleMapsPresenter::load(QDomElement& element)
{
    KySingleSourcePresenter::load(element);
    m_userAgentWorkAround = element.attribute(QStringLiteral("user_agent_work_around"), QStringLiteral("0")).toInt() != 0;
    m_snapToRoad = element.attribute(QStringLiteral("snap_to_road"), QStringLiteral("0")).toInt() != 0;
}
