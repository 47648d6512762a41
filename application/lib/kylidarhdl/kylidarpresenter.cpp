// The lidar presenter base: queue draining, GL uploads, settings, reverse
// playback and the CSV export.
#include "kylidarpresenter.h"

#include "canvas3dcontextinterface.h"
#include "kyfiledialog.h"
#include "kyproject.h"
#include "kyprojectqmlproxy.h"
#include "kyqueue.h"
#include "kysaedata.h"
#include "kysource.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtQml/QQmlContext>
#include <QtXml/QDomElement>

namespace {

// Error records of the UDP source (a receive error, not a datagram).
const quint32 UdpErrorFlag = 0x8;

// Tells a receive error from a payload. The cast gives null for a null object or any other data
// type, and both then count as ordinary records, so only a KySAEData with the flag bit set is held
// back from the parser.
bool isErrorRecord(KyRefCountingObjBase* object)
{
    auto* sae = dynamic_cast<KySAEData*>(object);
    return sae && (sae->getFlags() & UdpErrorFlag);
}

} // namespace

// The parser is stored before setup() runs. The setup() called from this constructor is the one of
// this class, even for a derived presenter, because virtual calls do not reach further down during
// construction.
KyLiDARPresenter::KyLiDARPresenter(KyLiDARHDLParser* parser, const QUrl& qmlFile, KyProject* project, KySource* source)
    : KyQuickBasePresenter(project, KyReference<KySource>(source), qmlFile), m_parser(parser)
{
    setup();
}

KyLiDARPresenter::~KyLiDARPresenter()
{
    // The queue was acquired from the source, so it goes back there before the references to it
    // and to the parser are dropped.
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    m_queue.reset();
    m_parser.reset();
}

// Can be called again: a queue held from an earlier call is disconnected and released before a new
// one is acquired, so the source never serves two queues for this presenter. Without a source
// nothing changes and m_queue keeps its value, which is null after construction.
void KyLiDARPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
    }
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    // The queued connection makes onDataAvailable run in the thread of this object, whichever
    // thread fills the queue. The clear that follows drops records that were queued before this
    // point.
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyLiDARPresenter::onDataAvailable, Qt::QueuedConnection);
    m_queue->clear();
}

// Undoes setup(). Besides returning the queue it cuts each connection from the source to this
// presenter, and the null m_queue then tells onDataAvailable that there is nothing to drain.
void KyLiDARPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
    }
    disconnect(source.data(), nullptr, this, nullptr);
    m_queue.reset();
}

void KyLiDARPresenter::onDataAvailable()
{
    // A queued signal posted before reset() can still arrive afterwards, when m_queue is already
    // null.
    if (!m_queue || !m_parser)
        return;
    KyLiDARHDLParser* parser = m_parser.data();
    // One call drains the whole queue, so several pending signals may find it empty. Error records
    // and objects that are not KyData are skipped without ending the drain.
    m_queue->processAll([parser](KyRefCountingObjBase* object) {
        if (isErrorRecord(object))
            return;
        if (auto* data = dynamic_cast<KyData*>(object))
            parser->processData(data->toByteArray());
    });
}

float KyLiDARPresenter::getRotationAngle() const
{
    return m_parser ? m_parser->getLastAzimuthInRadians() : 0.0f;
}

QString KyLiDARPresenter::objectTextWithSource(const char* base) const
{
    QString text = formatObjectText(base);
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

void KyLiDARPresenter::setPointSize(float size)
{
    // An unchanged value emits nothing, which keeps a QML binding that writes back the value it
    // was just given from going round in circles.
    if (size == m_pointSize)
        return;
    m_pointSize = size;
    emit pointSizeChanged(size);
}

void KyLiDARPresenter::setUpdateRate(int rateMs)
{
    if (rateMs == m_updateRate)
        return;
    m_updateRate = rateMs;
    emit updateRateChanged(rateMs);
}

// The count carries no data of its own. Its change signal tells the QML side that a backtrace pass
// has finished, so it has to run in the thread of this object; dispatchBacktrace sees to that.
void KyLiDARPresenter::incUpdateCount()
{
    ++m_updateCount;
    emit updateCountChanged(m_updateCount);
}

// Needs a successful setCanvas3DandBufferIDs call first; until then, and again after the widget is
// destroyed, it returns without uploading or emitting anything.
void KyLiDARPresenter::updatePlotData()
{
    if (!m_context || m_vertexBufferId == -1 || m_colorBufferId == -1 || !m_parser)
        return;
    QVector<float> positions, colours;
    m_parser->getPositionAndColorArray(positions, colours);
    // bufferData writes to whichever buffer is bound to the target, so each bind must come
    // directly before its own upload. Swapping them would put colours into the position buffer.
    m_context->bindBuffer(GL_ARRAY_BUFFER_TARGET, m_vertexBufferId);
    m_context->bufferData(GL_ARRAY_BUFFER_TARGET, positions);
    m_context->bindBuffer(GL_ARRAY_BUFFER_TARGET, m_colorBufferId);
    m_context->bufferData(GL_ARRAY_BUFFER_TARGET, colours);
    emit rotationAngleChanged(double(m_parser->getLastAzimuthInRadians()));
}

// A null canvas or one without a "context" property leaves the earlier context and buffer ids in
// place.
void KyLiDARPresenter::setCanvas3DandBufferIDs(QObject* canvas_3d, int _vertex_buffer_id, int _color_buffer_id)
{
    if (!canvas_3d)
        return;
    const QVariant context = canvas_3d->property("context");
    if (!context.isValid())
        return;
    QObject* object = context.value<QObject*>();
    // A context object of another type gives null here, and that null is stored, so updatePlotData
    // stays idle instead of using a wrong object.
    Canvas3DContextInterface* iface = object ? qobject_cast<Canvas3DContextInterface*>(object) : nullptr;
    qCDebug(kyLidar) << "Canvas3d" << canvas_3d << "Context 3D" << static_cast<void*>(iface);
    m_context = iface;
    m_vertexBufferId = _vertex_buffer_id;
    m_colorBufferId = _color_buffer_id;
}

void KyLiDARPresenter::onPresenterWidgetDestroyed()
{
    KyQuickBasePresenter::onPresenterWidgetDestroyed();
    // m_context is a plain pointer that does not keep the canvas context alive. Clearing it with
    // both ids stops later updatePlotData calls at their first check.
    m_context = nullptr;
    m_vertexBufferId = -1;
    m_colorBufferId = -1;
}

// The QML side works in units 50 times larger than the parser: 15.7 from the view becomes 0.314.
// loadPresenterSettings multiplies by the same 50, so the two must change together. The last
// rotation is processed again so that the new value does not have to wait for fresh data.
void KyLiDARPresenter::setVerticalOffset(float v)
{
    m_parser->setVerticalOffset(v / 50.0f);
    m_parser->reprocessLastRotation();
}

// The same scheme with a scale of 100: 5 from the view becomes a factor of 0.05.
void KyLiDARPresenter::setDistanceFactor(float v)
{
    m_parser->setDistanceFactor(v / 100.0f);
    m_parser->reprocessLastRotation();
}

void KyLiDARPresenter::setColorMode(int v)
{
    // The cast to the enum below does not check its input, so values outside 0 to 3 are refused
    // here and leave the current mode alone. load() applies the same range.
    if (v < 0 || v > 3)
        return;
    m_parser->setColorMode(KyLiDARHDLParser::ColorMode(v));
    m_parser->reprocessLastRotation();
}

void KyLiDARPresenter::setIntensityFactor(float v)
{
    // The parser takes whole numbers and the fraction is cut off, so 2.9 becomes 2.
    m_parser->setIntensityFactor(int(v));
    m_parser->reprocessLastRotation();
}

void KyLiDARPresenter::registerContextProperties(QQmlContext* context)
{
    if (!context)
        return;
    // QML code finds these objects by exactly these names. Without a project the second name is
    // still defined, but as a null object.
    context->setContextProperty(QStringLiteral("velodyne"), this);
    context->setContextProperty(QStringLiteral("project"), getProject() ? static_cast<QObject*>(getProject()->getQMLProxy()) : nullptr);
}

// One step of the walk back through recorded data. Depth 0 opens the pass, and each larger depth
// reads one record further back: depth 3 asks the source for index -3. BacktraceContinue asks for
// the next depth; BacktraceFinished ends the pass.
KyPresenter::BacktraceResult KyLiDARPresenter::dispatchBacktrace(int depth, KyPresenter*)
{
    const KyReference<KySource> source = getSource();
    if (!source || !m_parser)
        return BacktraceFinished;
    if (depth == 0)
        m_parser->startBacktrace();
    // A null record means the history is used up. The parser still processes what it has gathered,
    // so a rotation that is only partly filled is shown too.
    const KyReference<KyData> datum = source->getData(-depth);
    if (!datum) {
        m_parser->processBacktraceRotationData();
        // This runs on the backtrace thread, so the automatic connection type queues the call to
        // the thread of this object rather than touching the counter here.
        QMetaObject::invokeMethod(this, &KyLiDARPresenter::incUpdateCount, Qt::AutoConnection);
        return BacktraceFinished;
    }
    // An error record holds no datagram, so the walk steps over it.
    if (isErrorRecord(datum.data()))
        return BacktraceContinue;
    const BacktraceResult r = m_parser->processBacktraceData(datum->toByteArray(), depth);
    if (r == BacktraceFinished) {
        m_parser->processBacktraceRotationData();
        QMetaObject::invokeMethod(this, &KyLiDARPresenter::incUpdateCount, Qt::AutoConnection);
    }
    return r;
}

// Turns the drawing arrays back into measured units by dividing by the distance factor, and
// reorders the axes. With a factor of 0.05, the position (-1, 2, 3) and a third colour value of
// 0.5 give the row "20;60;40;5".
QString KyLiDARPresenter::csvText()
{
    QVector<float> pos, col;
    m_parser->getPositionAndColorArray(pos, col);
    const float f = m_parser->getDistanceFactor();
    QString text;
    QTextStream out(&text);
    out << "X;Y;Z;I\n";
    // Both arrays hold three floats per point. The two bounds stop at the shorter array and ignore
    // an incomplete last triple.
    for (int i = 0; i + 2 < pos.size() && i + 2 < col.size(); i += 3) {
        const float x = pos[i], y = pos[i + 1], z = pos[i + 2];
        // A point exactly at the origin is treated as an empty slot and gets no row.
        if (x == 0.0f && y == 0.0f && z == 0.0f)
            continue;
        out << -x / f << ";" << z / f << ";" << y / f << ";" << col[i + 2] * 10.0f << "\n";
    }
    out.flush();
    return text;
}

void KyLiDARPresenter::exportToCSV()
{
    exportCsvFile(this, [this] { return csvText(); });
}

void KyLiDARPresenter::exportCsvFile(KyComponent* owner, const std::function<QString()>& rows)
{
    QString dir = KySystemUtil::getGlobalSettingString(QStringLiteral("export_directory_path"));
    if (dir.isEmpty())
        dir = QDir::homePath();
    const QString fileName =
        KyFileDialog::getSaveFileName(KySystemUtil::getApplicationTopLevelWindow(), QStringLiteral("Export current plots in view to CSV"),
                                      dir, QStringLiteral("Comma Separated Values (*.csv)"));
    // An empty name means the dialog was cancelled; the remembered folder then stays as it was.
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        owner->logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(fileName, file.errorString()));
        return;
    }
    // The folder is stored only once the file has opened, so a failed choice does not become the
    // next starting folder. The rows are also built only now, so a cancelled or failed export
    // never calls rows().
    KySystemUtil::setGlobalSettingString(QStringLiteral("export_directory_path"), QFileInfo(fileName).absolutePath());
    file.write(rows().toUtf8());
}

// Fills the script object for the settings view. The QJSValue is a copy, but it refers to the same
// script object, so the caller sees the properties. Offsets and factors go out in view units, the
// inverse of the setters: 0.314 is given as 15.7.
void KyLiDARPresenter::loadPresenterSettings(QJSValue settings)
{
    settings.setProperty(QStringLiteral("vertical_offset"), double(m_parser->getVerticalOffset() * 50.0f));
    settings.setProperty(QStringLiteral("distance_factor"), double(m_parser->getDistanceFactor() * 100.0f));
    settings.setProperty(QStringLiteral("color_mode"), int(m_parser->getColorMode()));
    settings.setProperty(QStringLiteral("update_rate"), m_updateRate);
    settings.setProperty(QStringLiteral("intensity_factor"), m_parser->getIntensityFactor());
    settings.setProperty(QStringLiteral("point_size"), double(m_pointSize));
    // A vector of three zeros counts as not set, and its properties are left out so that the view
    // can tell.
    const auto put = [&settings](const QString& key, const QVector3D& v) {
        if (v.isNull())
            return;
        settings.setProperty(key + QStringLiteral("_x"), double(v.x()));
        settings.setProperty(key + QStringLiteral("_y"), double(v.y()));
        settings.setProperty(key + QStringLiteral("_z"), double(v.z()));
    };
    put(QStringLiteral("view_target"), m_viewTarget);
    put(QStringLiteral("view_object_position"), m_viewObjectPosition);
    put(QStringLiteral("view_object_up"), m_viewObjectUp);
}

// Takes only the three camera vectors from the script object; the other values reach the presenter
// through their own setters.
void KyLiDARPresenter::savePresenterSettings(QJSValue settings)
{
    const auto take = [&settings](const QString& key, QVector3D& v) {
        const char* axes[3] = {"_x", "_y", "_z"};
        for (int i = 0; i < 3; ++i) {
            const QJSValue c = settings.property(key + QLatin1String(axes[i]));
            // A vector without a numeric "_x" property keeps its present value.
            if (!c.isNumber())
                return;
            v[i] = float(c.toNumber());
        }
    };
    take(QStringLiteral("view_target"), m_viewTarget);
    take(QStringLiteral("view_object_position"), m_viewObjectPosition);
    take(QStringLiteral("view_object_up"), m_viewObjectUp);
}

void KyLiDARPresenter::save(QDomDocument& document, QDomElement& element)
{
    KyQuickBasePresenter::save(document, element);
    // The project file holds the parser's own values, not the scaled ones of the settings view,
    // and load() reads them back unscaled.
    element.setAttribute(QStringLiteral("vertical_offset"), m_parser->getVerticalOffset());
    element.setAttribute(QStringLiteral("distance_factor"), m_parser->getDistanceFactor());
    element.setAttribute(QStringLiteral("color_mode"), int(m_parser->getColorMode()));
    element.setAttribute(QStringLiteral("intensity_factor"), m_parser->getIntensityFactor());
    element.setAttribute(QStringLiteral("update_rate"), m_updateRate);
    element.setAttribute(QStringLiteral("point_size"), m_pointSize);
    const auto put = [&element](const QString& key, const QVector3D& v) {
        element.setAttribute(key + QStringLiteral("_x"), v.x());
        element.setAttribute(key + QStringLiteral("_y"), v.y());
        element.setAttribute(key + QStringLiteral("_z"), v.z());
    };
    put(QStringLiteral("view_target"), m_viewTarget);
    put(QStringLiteral("view_object_position"), m_viewObjectPosition);
    put(QStringLiteral("view_object_up"), m_viewObjectUp);
}

// Each missing attribute falls back to a default, so a project file without these settings still
// loads. The defaults for update rate and point size equal the member initialisers in the class.
void KyLiDARPresenter::load(QDomElement& element)
{
    KyQuickBasePresenter::load(element);
    m_parser->setVerticalOffset(element.attribute(QStringLiteral("vertical_offset"), QStringLiteral("0.314")).toFloat());
    m_parser->setDistanceFactor(element.attribute(QStringLiteral("distance_factor"), QStringLiteral("0.05")).toFloat());
    const int mode = element.attribute(QStringLiteral("color_mode"), QStringLiteral("0")).toInt();
    // A mode outside the enum's range is ignored and the parser keeps its current one.
    if (mode >= 0 && mode <= 3) {
        m_parser->setColorMode(KyLiDARHDLParser::ColorMode(mode));
        m_parser->reprocessLastRotation();
    }
    m_parser->setIntensityFactor(element.attribute(QStringLiteral("intensity_factor"), QStringLiteral("2")).toInt());
    m_updateRate = element.attribute(QStringLiteral("update_rate"), QStringLiteral("250")).toInt();
    m_pointSize = element.attribute(QStringLiteral("point_size"), QStringLiteral("2.14")).toFloat();
    const auto take = [&element](const QString& key, QVector3D& v) {
        // The presence of "_x" decides for the whole vector: without it the member is untouched,
        // with it a missing "_y" or "_z" counts as 0.
        if (!element.hasAttribute(key + QStringLiteral("_x")))
            return;
        v = QVector3D(element.attribute(key + QStringLiteral("_x"), QStringLiteral("0")).toFloat(),
                      element.attribute(key + QStringLiteral("_y"), QStringLiteral("0")).toFloat(),
                      element.attribute(key + QStringLiteral("_z"), QStringLiteral("0")).toFloat());
    };
    take(QStringLiteral("view_target"), m_viewTarget);
    take(QStringLiteral("view_object_position"), m_viewObjectPosition);
    take(QStringLiteral("view_object_up"), m_viewObjectUp);
}

void KyLiDARPresenter::setHDLParser(KyLiDARHDLParser* parser)
{
    KyProject* project = getProject();
    // dispatchBacktrace uses m_parser on the backtrace thread, so the thread must have stopped
    // before the reference changes; otherwise a running pass could lose its parser midway.
    if (project)
        project->stopBacktraceThread();
    m_parser = KyReference<KyLiDARHDLParser>(parser);
    if (project)
        project->startBacktraceUpdate();
}
