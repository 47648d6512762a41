// The map presenters' shared part: data path, page address, backtrace. GUI
// thread, except handleBacktraceData.
#include "kymapspresenter.h"

#include "kydata.h"
#include "kyglobalsettings.h"
#include "kygpsdata.h"
#include "kymapsjswidget.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtWebEngineWidgets/QWebEngineProfile>

namespace {
// Until the page has loaded, its script and the first position.
const int FirstRefreshMs = 2214;
} // namespace

// The web profile is a child of the presenter and lives as long as it does. A null source leaves
// the data path unconnected, and a null project only skips the selection signals.
KyMapsPresenter::KyMapsPresenter(KyProject* project, KySource* source, const Service& service)
    : KySingleSourcePresenter(project, KyReference<KySource>(source), QColor())
    , m_service(service)
    , m_profile(new QWebEngineProfile(this))
{
    if (source)
        setup();
    if (project) {
        connect(project, &KyProject::dataSelected, this, &KyMapsPresenter::onDataSelected);
        connect(project, &KyProject::clearSelection, this, &KyMapsPresenter::onClearSelection);
    }
}

KyMapsPresenter::~KyMapsPresenter()
{
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    // The view has to go here: m_profile is deleted later, by the QObject base destructor, and a
    // web page must not outlive its profile. Deleting a null view does nothing.
    delete m_mapView.data();
    m_queue.reset();
}

const QString KyMapsPresenter::getObjectText()
{
    QString text = formatObjectText(m_service.name);
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

void KyMapsPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyMapsPresenter::onDataAvailable, Qt::QueuedConnection);
    // Older entries are dropped; the position at start-up comes from refresh() instead.
    m_queue->clear();
    // A seek clears the trace when it starts and shows the position it arrived at when it ends.
    connect(source.data(), &KySource::startSeek, this, &KyMapsPresenter::onStartSeek);
    connect(source.data(), &KySource::endSeek, this, &KyMapsPresenter::refresh);
}

void KyMapsPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
        // With the pointer null, an onDataAvailable() call already posted returns at once.
        m_queue.reset();
    }
    disconnect(source.data(), nullptr, this, nullptr);
}

void KyMapsPresenter::addQueryItems(QUrlQuery&, KyGlobalSettings*) const
{
}

// Changes the coordinates in place; the base leaves them as they are. An override runs on the GUI
// thread from show() and on the backtrace thread from handleBacktraceData(), so it must not rely
// on unguarded shared state.
void KyMapsPresenter::convert(double&, double&) const
{
}

// Called on the backtrace thread, so an override must not touch widgets directly.
void KyMapsPresenter::backtraceEnded()
{
}

void KyMapsPresenter::show(const KyData* data)
{
    // The cast yields null for null data as well as for data of another type, so callers may pass
    // on an empty result unchecked.
    const auto* gps = dynamic_cast<const KyGPSData*>(data);
    if (!gps || !m_mapView)
        return;
    double latitude = gps->getLatitude();
    double longitude = gps->getLongitude();
    convert(latitude, longitude);
    m_mapView->setNewPosition(latitude, longitude);
}

void KyMapsPresenter::onDataAvailable()
{
    if (!m_queue)
        return;
    // The marker shows one position, so a single entry is taken per signal instead of working
    // through the queue.
    const KyReference<KyRefCountingObjBase> latest = m_queue->takeLatest();
    show(static_cast<KyData*>(latest.data()));
}

void KyMapsPresenter::refresh()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    const KyReference<KyData> data = source->getData(0);
    show(data.data());
}

QUrl KyMapsPresenter::pageUrl()
{
    QUrl url{QString::fromLatin1(m_service.pageUrl)};
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString key = settings ? settings->getString(QLatin1String(m_service.apiKeyKey)) : QString();
    // Missing settings also give an empty key, so settings is not null past this block. The
    // address is then returned without a query, and the flag limits the message to one per
    // presenter, however often the address is built.
    if (key.isEmpty()) {
        if (!m_missingKeyLogged) {
            m_missingKeyLogged = true;
            emit newLogMessage(tr("%1: no API key in the settings (\"%2\"); the map is not loaded")
                                   .arg(QLatin1String(m_service.name), QLatin1String(m_service.apiKeyKey)));
        }
        return url;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("script"), settings->getString(QLatin1String(m_service.scriptUrlKey)));
    // Subclass items go between the script address and the key, and only when there is a key.
    addQueryItems(query, settings.data());
    query.addQueryItem(QStringLiteral("key"), key);
    url.setQuery(query);
    return url;
}

QObject* KyMapsPresenter::createPresenterWidget()
{
    KyMapsJSWidget* view = createMapView(pageUrl());
    m_mapView = view;
    // The view can also be deleted by its parent widget; this clears the pointer in that case.
    connect(view, &QObject::destroyed, this, &KyMapsPresenter::onPresenterWidgetDestroyed);
    // Both signals are emitted on the backtrace thread, and the queued connections carry them to
    // the view's thread in the order emitted, so a clear stays ahead of the points that follow it.
    connect(this, &KyMapsPresenter::addToBacktrace, view, &KyMapsJSWidget::addToBacktrace, Qt::QueuedConnection);
    connect(this, &KyMapsPresenter::clearTrace, view, &KyMapsJSWidget::clearTrace, Qt::QueuedConnection);
    // refresh() sets the marker first, then the project is asked for the backtrace that draws the
    // trace. A very coarse timer keeps only whole seconds, so this fires after roughly two.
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

void KyMapsPresenter::disposePresenterWidget()
{
    delete m_mapView.data();
    m_mapView = nullptr;
}

void KyMapsPresenter::onPresenterWidgetDestroyed()
{
    m_mapView = nullptr;
}

void KyMapsPresenter::onDataSelected(KySource*, KyData*)
{
}

void KyMapsPresenter::onClearSelection()
{
}

void KyMapsPresenter::onStartSeek()
{
    if (m_mapView)
        m_mapView->clearTrace();
}

// Adds one trace point per call, walking back in time until an entry is null or not GPS data. The
// clear comes after that check: if depth 0 already has no position, the old trace stays. Otherwise
// depth 0 sends the clear and then its point, and depths 1, 2 and so on send only points. The view
// is reached by signals alone, as this is not the GUI thread.
KyPresenter::BacktraceResult KyMapsPresenter::handleBacktraceData(KySource*, int depth, KyData* data)
{
    if (!getSource())
        return BacktraceFinished;
    const auto* gps = dynamic_cast<const KyGPSData*>(data);
    if (!gps) {
        backtraceEnded();
        return BacktraceFinished;
    }
    if (depth == 0)
        emit clearTrace();
    double latitude = gps->getLatitude();
    double longitude = gps->getLongitude();
    convert(latitude, longitude);
    emit addToBacktrace(latitude, longitude);
    return BacktraceContinue;
}
