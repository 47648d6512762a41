// The Baidu Maps presenter: data path, backtrace, conversion. GUI thread.
#include "kybaidumapspresenter.h"

#include "kydata.h"
#include "kyglobalsettings.h"
#include "kygpsdata.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyqueue.h"
#include "kysource.h"
#include "kywgs84tobd09.h"

#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QIcon>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtXml/QDomElement>

namespace {
const char TypeName[] = "baidu-maps-presenter";
const char IconPath[] = ":/icons/session/google-maps.png";
// Until the page has loaded, its script and the first position.
const int FirstRefreshMs = 2214;
} // namespace

const char* const KyBaiduMapsPresenter::PageUrl = "qrc:/html/baidu_maps_js.html";
const char* const KyBaiduMapsPresenter::ScriptUrlKey = "baidu_maps_script_url";
const char* const KyBaiduMapsPresenter::ApiKeyKey = "baidu_maps_api_key";

KyBaiduMapsPresenter::KyBaiduMapsPresenter(KyProject* project, KySource* source)
    : KySingleSourcePresenter(project, KyReference<KySource>(source), QColor())
    , m_profile(new QWebEngineProfile(this))
{
    if (source)
        setup();
    if (project) {
        connect(project, &KyProject::dataSelected, this, &KyBaiduMapsPresenter::onDataSelected);
        connect(project, &KyProject::clearSelection, this, &KyBaiduMapsPresenter::onClearSelection);
    }
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("wgs84ToBD09Conversion"),
                                         tr("WGS84 to BD09 conversion")));
}

KyBaiduMapsPresenter::~KyBaiduMapsPresenter()
{
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    delete m_mapView.data();
    m_queue.reset();
}

const QString KyBaiduMapsPresenter::getObjectText()
{
    QString text = formatObjectText("Baidu Maps");
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

QIcon KyBaiduMapsPresenter::getIcon()
{
    return QIcon(QLatin1String(IconPath));
}

KyPresenterDescriptor* KyBaiduMapsPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(TypeName));
}

void KyBaiduMapsPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyBaiduMapsPresenter::onDataAvailable,
            Qt::QueuedConnection);
    m_queue->clear();
    connect(source.data(), &KySource::startSeek, this, &KyBaiduMapsPresenter::onStartSeek);
    connect(source.data(), &KySource::endSeek, this, &KyBaiduMapsPresenter::refresh);
}

void KyBaiduMapsPresenter::reset()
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

void KyBaiduMapsPresenter::convert(double& latitude, double& longitude) const
{
    if (m_conversion)
        wgs84_to_BD09_convertion(latitude, longitude);
}

void KyBaiduMapsPresenter::show(const KyData* data)
{
    const auto* gps = dynamic_cast<const KyGPSData*>(data);
    if (!gps || !m_mapView)
        return;
    double latitude = gps->getLatitude();
    double longitude = gps->getLongitude();
    convert(latitude, longitude);
    m_mapView->setNewPosition(latitude, longitude);
}

void KyBaiduMapsPresenter::onDataAvailable()
{
    if (!m_queue)
        return;
    const KyReference<KyRefCountingObjBase> latest = m_queue->takeLatest();
    show(static_cast<KyData*>(latest.data()));
}

void KyBaiduMapsPresenter::refresh()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    const KyReference<KyData> data = source->getData(0);
    show(data.data());
}

QUrl KyBaiduMapsPresenter::pageUrl()
{
    QUrl url{QString::fromLatin1(PageUrl)};
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString key = settings ? settings->getString(QLatin1String(ApiKeyKey)) : QString();
    if (key.isEmpty()) {
        if (!m_missingKeyLogged) {
            m_missingKeyLogged = true;
            emit newLogMessage(tr("Baidu Maps: no API key in the settings (\"%1\"); the map is not loaded")
                                   .arg(QLatin1String(ApiKeyKey)));
        }
        return url;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("script"), settings->getString(QLatin1String(ScriptUrlKey)));
    query.addQueryItem(QStringLiteral("key"), key);
    url.setQuery(query);
    return url;
}

QObject* KyBaiduMapsPresenter::createPresenterWidget()
{
    auto* view = new KyBaiduMapsJSWidget(this, pageUrl());
    m_mapView = view;
    connect(view, &QObject::destroyed, this, &KyBaiduMapsPresenter::onPresenterWidgetDestroyed);
    connect(this, &KyBaiduMapsPresenter::addToBacktrace, view, &KyBaiduMapsJSWidget::addToBacktrace,
            Qt::QueuedConnection);
    connect(this, &KyBaiduMapsPresenter::clearTrace, view, &KyBaiduMapsJSWidget::clearTrace, Qt::QueuedConnection);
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

void KyBaiduMapsPresenter::disposePresenterWidget()
{
    delete m_mapView.data();
    m_mapView = nullptr;
}

void KyBaiduMapsPresenter::onPresenterWidgetDestroyed()
{
    m_mapView = nullptr;
}

void KyBaiduMapsPresenter::onDataSelected(KySource*, KyData*)
{
}

void KyBaiduMapsPresenter::onClearSelection()
{
}

void KyBaiduMapsPresenter::onStartSeek()
{
    if (m_mapView)
        m_mapView->clearTrace();
}

KyPresenter::BacktraceResult KyBaiduMapsPresenter::handleBacktraceData(KySource*, int depth, KyData* data)
{
    const auto* gps = dynamic_cast<const KyGPSData*>(data);
    if (!getSource() || !gps)
        return BacktraceFinished;
    if (depth == 0)
        emit clearTrace();
    double latitude = gps->getLatitude();
    double longitude = gps->getLongitude();
    convert(latitude, longitude);
    emit addToBacktrace(latitude, longitude);
    return BacktraceContinue;
}

void KyBaiduMapsPresenter::setWgs84ToBD09Conversion(bool on)
{
    if (on == m_conversion)
        return;
    m_conversion = on;
    if (m_mapView) {
        m_mapView->clearTrace();
        refresh();
    }
}

void KyBaiduMapsPresenter::save(QDomDocument& document, QDomElement& element)
{
    KySingleSourcePresenter::save(document, element);
    element.setAttribute(QStringLiteral("wgs84_to_BD09_convertion"), m_conversion ? 1 : 0);
}

void KyBaiduMapsPresenter::load(QDomElement& element)
{
    KySingleSourcePresenter::load(element);
    setWgs84ToBD09Conversion(element.attribute(QStringLiteral("wgs84_to_BD09_convertion"), QStringLiteral("1")).toInt()
                             != 0);
}
