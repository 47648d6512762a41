// The Ibeo presenter: queue hook-up, plot data for the view, reverse
// playback and the CSV export.
#include "kyibeopresenter.h"

#include "kydata.h"
#include "kylidarpresenter.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kyprojectqmlproxy.h"
#include "kyqueue.h"
#include "kysource.h"
#include "kytcpsocketsource.h"
#include "kyudpsocketsource.h"

#include <QtCore/QTextStream>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

#include <cmath>

// The parser is created in the initialiser list because setup() in the body starts the data path
// that feeds it. Called from a constructor, the virtual setup() runs this class's version, not an
// override in a derived class.
KyIBEOPresenter::KyIBEOPresenter(KyProject* project, KySource* source)
    : KyQuickBasePresenter(project, KyReference<KySource>(source), QUrl(QStringLiteral("qrc:/ibeo/ui/IbeoView.qml"))),
      m_parser(new KyIBEOParser)
{
    setup();
}

// The local reference holds the source while the queue goes back to it. After reset() the queue is
// already null and nothing is released.
KyIBEOPresenter::~KyIBEOPresenter()
{
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
}

void KyIBEOPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    // A repeated setup() first gives back the queue it still holds, so one presenter never keeps
    // two. Disconnecting comes first, so that no further signal from the old queue leads to a
    // drain.
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
    }
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    // The source's type only decides which slot is connected; both end in drain().
    if (qobject_cast<KyTCPSocketSource*>(source.data()))
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyIBEOPresenter::onTCPDataAvailable, Qt::QueuedConnection);
    else if (qobject_cast<KyUDPSocketSource*>(source.data()))
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyIBEOPresenter::onUDPDataAvailable, Qt::QueuedConnection);
    // Drops what the queue already holds, so the parser starts with data arriving from here on.
    m_queue->clear();
}

void KyIBEOPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
        m_queue.reset();
    }
    // Cuts every connection from the source to this object, whichever class made it; setup()
    // restores only the queue's.
    disconnect(source.data(), nullptr, this, nullptr);
}

void KyIBEOPresenter::onUDPDataAvailable() { drain(); }
void KyIBEOPresenter::onTCPDataAvailable() { drain(); }

void KyIBEOPresenter::drain()
{
    // Disconnecting does not withdraw queued calls already posted, so this slot can still run
    // after reset() has dropped the queue.
    if (!m_queue)
        return;
    KyIBEOParser* parser = m_parser.data();
    // Objects that are not KyData are passed over. The plain pointer is enough for the callback,
    // as m_parser holds the parser.
    m_queue->processAll([parser](KyRefCountingObjBase* object) {
        if (auto* data = dynamic_cast<KyData*>(object))
            parser->processStreamData(data->toByteArray());
    });
}

void KyIBEOPresenter::registerContextProperties(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("ibeo"), this);
    // The cast gives the conditional the type QObject*, which selects the object overload of
    // setContextProperty; without a project the page sees null.
    context->setContextProperty(QStringLiteral("project"), getProject() ? static_cast<QObject*>(getProject()->getQMLProxy()) : nullptr);
}

// The QJSValue parameters are handles: a copy refers to the same JavaScript object, so writes here
// reach the view's own arrays and map. The arrays are filled before the engine is looked up, so
// points are delivered even when no objects can be built.
void KyIBEOPresenter::updatePlotData(int point_cload_array_size, QJSValue plot_position_array, QJSValue plot_color_array,
                                     QJSValue new_lux_object_map)
{
    QVector<float> pos, col;
    QList<LuxObject> objects;
    m_parser->getPlotData(pos, col, objects);
    // The view's arrays hold point_cload_array_size values: nothing is
    // written past them, whatever the parser holds.
    const int n = std::max(point_cload_array_size, 0);
    // Slots beyond the parser's data are set to 0, which wipes points left from a longer earlier
    // frame. With 3600 slots and 300 values, indices 300 to 3599 become 0.
    for (int j = 0; j < n; ++j) {
        plot_position_array.setProperty(quint32(j), j < pos.size() ? double(pos[j]) : 0.0);
        plot_color_array.setProperty(quint32(j), j < col.size() ? double(col[j]) : 0.0);
    }
    // newObject() needs a JavaScript engine: the base class's if it has one, otherwise the one
    // this object is exposed to.
    QJSEngine* js = engine();
    if (!js)
        js = qjsEngine(this);
    if (!js || !new_lux_object_map.isObject())
        return;
    for (const LuxObject& o : qAsConst(objects)) {
        QJSValue v = js->newObject();
        v.setProperty(QStringLiteral("object_id"), int(o.id));
        v.setProperty(QStringLiteral("reference_point_x"), o.referencePoint.x());
        v.setProperty(QStringLiteral("reference_point_y"), o.referencePoint.y());
        v.setProperty(QStringLiteral("distance_to_reference_point"), std::hypot(o.referencePoint.x(), o.referencePoint.y()));
        v.setProperty(QStringLiteral("closest_point_x"), o.closestPoint.x());
        v.setProperty(QStringLiteral("closest_point_y"), o.closestPoint.y());
        v.setProperty(QStringLiteral("distance_to_closest_point"), std::hypot(o.closestPoint.x(), o.closestPoint.y()));
        v.setProperty(QStringLiteral("box_center_x"), o.objectBoxCenter.x());
        v.setProperty(QStringLiteral("box_center_y"), o.objectBoxCenter.y());
        v.setProperty(QStringLiteral("box_width"), o.objectBoxSize.width());
        v.setProperty(QStringLiteral("box_height"), o.objectBoxSize.height());
        v.setProperty(QStringLiteral("box_rotation"), int(o.objectBoxOrientation));
        v.setProperty(QStringLiteral("classification"), int(o.classification));
        v.setProperty(QStringLiteral("classification_certainty"), int(o.classificationCertainty));
        v.setProperty(QStringLiteral("classification_age"), int(o.classificationAge));
        v.setProperty(QStringLiteral("absolute_velocity_x"), o.absoluteVelocity.x());
        v.setProperty(QStringLiteral("absolute_velocity_y"), o.absoluteVelocity.y());
        v.setProperty(QStringLiteral("absolute_velocity_sigma_w"), o.absoluteVelocitySigma.width());
        v.setProperty(QStringLiteral("absolute_velocity_sigma_h"), o.absoluteVelocitySigma.height());
        v.setProperty(QStringLiteral("relative_velocity_x"), o.relativeVelocity.x());
        v.setProperty(QStringLiteral("relative_velocity_y"), o.relativeVelocity.y());
        // The object id is the key, so ids 3 and 7 fill entries 3 and 7. Entries for ids that have
        // left the list are not removed here; they stay if the caller passes the same map again.
        new_lux_object_map.setProperty(quint32(o.id), v);
    }
}

// The signal makes QML bindings on updateCount re-evaluate. Only a finished backtrace leads here;
// drain() does not count live data.
void KyIBEOPresenter::bumpUpdateCount()
{
    ++m_updateCount;
    emit updateCountChanged(m_updateCount);
}

KyPresenter::BacktraceResult KyIBEOPresenter::dispatchBacktrace(int depth, KyPresenter*)
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return BacktraceFinished;
    // Depth 0 starts a new backward walk, so what the parser gathered before must not mix with it.
    if (depth == 0)
        m_parser->reset();
    // Depth counts back from the current position: depth 3 asks for entry -3. If there is no such
    // entry the walk ends with whatever has been decoded.
    const KyReference<KyData> datum = source->getData(-depth);
    BacktraceResult r = BacktraceFinished;
    // The parser returns a plain int, 0 for more and 2 for done, so the BacktraceResult
    // enumerators must keep matching those values.
    if (datum)
        r = BacktraceResult(m_parser->processBacktraceData(datum->toByteArray()));
    // AutoConnection queues the call when this runs on the backtrace thread, so m_updateCount
    // changes and its signal is emitted on the presenter's own thread.
    if (r == BacktraceFinished)
        QMetaObject::invokeMethod(this, &KyIBEOPresenter::bumpUpdateCount, Qt::AutoConnection);
    return r;
}

// Dividing by the parser's factor undoes its scaling. With a factor of 0.005, position (1.0, 0.5,
// 5.0) and blue 0.5 give the row "1000;200;100;5". The loop takes whole triples present in both
// arrays, so leftover values at the end are ignored.
QString KyIBEOPresenter::csvText()
{
    QVector<float> pos, col;
    QList<LuxObject> objects;
    m_parser->getPlotData(pos, col, objects);
    const double f = m_parser->scaleFactor();
    QString text;
    QTextStream out(&text);
    out << "X;Y;Z;I\n";
    // View frame back to the scanner's (cm): X forward = view z, Y = view x,
    // Z up = view y; I is the blue of the point's colour × 10.
    for (int i = 0; i + 2 < pos.size() && i + 2 < col.size(); i += 3)
        out << pos[i + 2] / f << ";" << pos[i] / f << ";" << pos[i + 1] / f << ";" << col[i + 2] * 10.0f << "\n";
    out.flush();
    return text;
}

void KyIBEOPresenter::exportToCSV()
{
    // Passes a callable instead of finished text, so the rows are taken from the parser at the
    // moment it is invoked.
    KyLiDARPresenter::exportCsvFile(this, [this] { return csvText(); });
}

const QString KyIBEOPresenter::getObjectText()
{
    return QStringLiteral("IBEO LIDAR");
}

QIcon KyIBEOPresenter::getIcon()
{
    return QIcon(QStringLiteral(":/ibeo/ui/ibeo.png"));
}

KyPresenterDescriptor* KyIBEOPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QStringLiteral("ibeo-lidar-presenter"));
}
