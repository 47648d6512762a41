// The video stream presenter: frame path, selection, project states,
// overlays, value display and the project file. GUI thread.
#include "kyvideopresenter.h"

#include "kyglobalsettings.h"
#include "kyimageanalyzerthread.h"
#include "kyimageprocessordescriptor.h"
#include "kyimageprocessorfactory.h"
#include "kypresenterfactory.h"
#include "kypropertydescriptor.h"
#include "kyqueue.h"
#include "kysource.h"
#include "kyvideoglslwidget.h"
#include "kyvideopresenterlog.h"
#include "kyvideorenderinterface.h"
#include "kyvideowidget.h"

#include <QtCore/QSignalMapper>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// Takes frames from a source's queue and passes them to whichever of two widgets, OpenGL or
// software, is the current view. A dataAvailable signal leads through onDataAvailable() to
// showFrame(), which decides between the new frame, a pinned selection and nothing at all in Idle.
// refresh() fetches a frame directly from the source and joins the same path. m_view and m_render
// point to the same widget and are cleared together when it is destroyed, so code that uses them
// checks for null first. Adjustments live here and are handed to each new view; image processors
// run in an analyser thread created on demand.
Q_LOGGING_CATEGORY(kyVideoPresenter, "pelkora.presenter.video", QtWarningMsg)

namespace {

const char* const DescriptorId = "video-stream-presenter";
const char* const OpenGLDefaultKey = "useHWacceleratedVideoRenderingByDefault";

// The integer attribute, or fallback when it is absent or not a number.
int intAttribute(const QDomElement& element, const char* name, int fallback)
{
    // toInt() fails on the empty string of an absent attribute just as on text such as "abc", and
    // both lead to the fallback.
    bool ok = false;
    const int value = element.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? value : fallback;
}

QString boolText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

KyVideoPresenter::KyVideoPresenter(KyProject* project, KyReference<KySource> source)
    : KySingleSourcePresenter(project, source, QColor())
{
    using D = KyPropertyDescriptor;
    // These names are also used as text in setUseOpenGLRendering(), which announces changes by
    // them, so both places have to agree. The project file uses its own attribute names.
    addProperty(new D(this, D::CheckBox, QStringLiteral("useOpenGLRendering"), tr("Use OpenGL rendering")));
    addProperty(new D(this, D::CheckBox, QStringLiteral("adjustWindowSizeToVideo"), tr("Adjust window size to video")));
    addProperty(new D(this, D::CheckBox, QStringLiteral("showFPSOnCapture"), tr("Show FPS on capture")));
    addProperty(new D(this, D::SpinBox, QStringLiteral("downScaleFactor"), tr("Down scale F"), 1, 8, 1));
    addProperty(new D(this, D::Slider, QStringLiteral("brightness"), tr("Brightness"), -100, 100, 1));
    addProperty(new D(this, D::Slider, QStringLiteral("contrast"), tr("Contrast"), -100, 100, 1));
    addProperty(new D(this, D::Slider, QStringLiteral("hue"), tr("Hue"), -100, 100, 1));
    addProperty(new D(this, D::Slider, QStringLiteral("saturation"), tr("Saturation"), -100, 100, 1));
    addProperty(new D(this, D::Slider, QStringLiteral("temperature"), tr("Temperature"), -120, 120, 1));
    addProperty(new D(this, D::Slider, QStringLiteral("tint"), tr("Tint"), -120, 120, 1));

    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    // Only the starting value: load() replaces it with what the project file says. Without a
    // settings object the software view is used.
    m_useOpenGLRendering = settings && settings->getSwitch(QLatin1String(OpenGLDefaultKey));

    if (source)
        connectSource();

    // Without a project there are no selections or state changes, and showFrame() treats the
    // presenter as idle.
    if (project) {
        connect(project, &KyProject::dataSelected, this, &KyVideoPresenter::onDataSelected);
        connect(project, &KyProject::clearSelection, this, &KyVideoPresenter::onClearSelection);
        connect(project, &KyProject::stateChanged, this, &KyVideoPresenter::onStateChanged);
    }

    m_clearAction = new QAction(tr("Clear display"), this);
    connect(m_clearAction, &QAction::triggered, this, &KyVideoPresenter::onClearDisplayValues);
}

KyVideoPresenter::~KyVideoPresenter()
{
    // The analyser thread is stopped before anything else is released. The queue is then given
    // back to the source while both references are still held.
    deleteAnalyzer();
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    m_objectList.clear();
    m_displayValues.clear();
    m_selectedFrame.reset();
    m_queue.reset();
}

// --- source -------------------------------------------------------------------------

void KyVideoPresenter::connectSource()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    // This runs from the constructor and again from setup(). The earlier queue is handed back
    // first, so that the source does not go on filling one that nobody reads.
    if (m_queue)
        source->releaseDataQueue(m_queue);
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    // The queued connection runs the slot in the GUI thread, whichever thread fills the queue.
    // UniqueConnection keeps a second call from making refresh() run twice per seek.
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyVideoPresenter::onDataAvailable, Qt::QueuedConnection);
    connect(source.data(), &KySource::endSeek, this, &KyVideoPresenter::refresh, Qt::UniqueConnection);
    // Drops frames that came in before the connection was complete.
    m_queue->clear();
}

// The source's currentFPS(int) (a video source emits it about once a second)
// to the view's badge.
void KyVideoPresenter::connectFPS()
{
    const KyReference<KySource> source = getSource();
    // Called from setup() and from createPresenterWidget(), because source and view can appear in
    // either order; the call that finds both makes the connection. Sources without this signal are
    // skipped, which avoids a connect warning.
    if (!source || !m_view || source->metaObject()->indexOfSignal("currentFPS(int)") < 0)
        return;
    connect(source.data(), SIGNAL(currentFPS(int)), m_view.data(), SLOT(renderCurrentFPS(int)),
            Qt::UniqueConnection);
}

void KyVideoPresenter::setup()
{
    connectSource();
    connectFPS();
}

void KyVideoPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    // The queue is given back while m_queue still refers to it, and the reference is dropped last.
    // onDataAvailable() checks for null because a call already posted can still arrive after this.
    if (m_queue) {
        source->releaseDataQueue(m_queue);
        disconnect(m_queue.data(), nullptr, this, nullptr);
        m_queue.reset();
    }
    disconnect(source.data(), nullptr, this, nullptr);
}

// --- component ----------------------------------------------------------------------

const QString KyVideoPresenter::getObjectText()
{
    QString text = formatObjectText("Video Presenter");
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

QIcon KyVideoPresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/presenter.png"));
}

QList<QAction*> KyVideoPresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KySingleSourcePresenter::actions(parent);
    // The overlay entry exists only once buildOverlayMenu() has found at least one image
    // processor.
    if (m_overlaysAction)
        list << m_overlaysAction;
    list << m_clearAction;
    return list;
}

KyPresenterDescriptor* KyVideoPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(DescriptorId));
}

// --- view ---------------------------------------------------------------------------

QObject* KyVideoPresenter::createPresenterWidget()
{
    QWidget* view = nullptr;
    if (m_useOpenGLRendering)
        view = new KyVideoGLSLWidget(this);
    else
        view = new KyVideoWidget(this);
    // Set before the calls below: buildOverlayMenu() and connectFPS() return at once without a
    // view, and applyAdjustments() does nothing without m_render.
    m_view = view;
    // The cast works through the widget's Q_INTERFACES entry and gives null for a widget that
    // lacks it.
    m_render = qobject_cast<KyVideoRenderInterface*>(view);
    connect(view, &QObject::destroyed, this, &KyVideoPresenter::onPresenterWidgetDestroyed);
    buildOverlayMenu();
    if (isFullScreenMode()) {
        const QColor bg = getBackgroundColor();
        // The style sheet selects by this property, so the colour applies to the view and not to
        // child widgets, which would inherit a plain rule. It is set first so that the selector
        // matches when the sheet is applied.
        view->setProperty("presenterBackgroundSet", true);
        view->setStyleSheet(QStringLiteral("*[presenterBackgroundSet=\"true\"] { background:rgba(%1,%2,%3,%4); }")
                                .arg(bg.red())
                                .arg(bg.green())
                                .arg(bg.blue())
                                .arg(bg.alpha()));
    }
    connectFPS();
    // A new view starts neutral: hand it the stored adjustments, or the
    // sliders would not show until the next write.
    applyAdjustments();
    return view;
}

void KyVideoPresenter::disposePresenterWidget()
{
    // Deleting the view emits destroyed, which runs onPresenterWidgetDestroyed() before delete
    // returns, so both pointers are null afterwards. Without a view nothing happens.
    delete m_view.data();
}

void KyVideoPresenter::onPresenterWidgetDestroyed()
{
    // Also reached when a parent widget deletes the view. At this point the widget's own part is
    // already gone, so m_render must not be called any more, only cleared.
    m_view = nullptr;
    m_render = nullptr;
}

void KyVideoPresenter::repaintView()
{
    if (m_view)
        m_view->update();
}

void KyVideoPresenter::applyAdjustments()
{
    // Without a view the values just stay in the members, and createPresenterWidget() calls this
    // again for the next view.
    if (!m_render)
        return;
    m_render->setColorAdjustment(m_brightness, m_contrast, m_hue, m_saturation);
    m_render->setWhiteBalance(m_temperature, m_tint);
}

// --- properties ---------------------------------------------------------------------

void KyVideoPresenter::setUseOpenGLRendering(bool on)
{
    if (on != m_useOpenGLRendering) {
        // The old view goes first, then the flag changes, because createPresenterWidget() reads
        // the flag to choose the class of the new one.
        disposePresenterWidget();
        m_useOpenGLRendering = on;
        if (isFullScreenMode())
            restoreFullScreenMode();
        else
            emit recreatePresenterWidget();
    }
    // Sent even when the rendering mode stays the same.
    for (const char* name : {"brightness", "contrast", "hue", "saturation", "temperature", "tint"})
        emit propertyChanged(QLatin1String(name));
}

void KyVideoPresenter::setShowFPSOnCapture(bool on)
{
    m_showFPSOnCapture = on;
    repaintView();
}

void KyVideoPresenter::setAdjustWindowSizeToVideo(bool on)
{
    // The OpenGL view reads this flag each time it draws, so a repaint is enough to apply it.
    m_adjustWindowSizeToVideo = on;
    repaintView();
}

void KyVideoPresenter::applyColorAdjustment()
{
    // All four values go together because the view computes a single matrix from them. The view
    // only stores the result, hence the repaint after it.
    if (m_render)
        m_render->setColorAdjustment(m_brightness, m_contrast, m_hue, m_saturation);
    repaintView();
}

void KyVideoPresenter::applyWhiteBalance()
{
    if (m_render)
        m_render->setWhiteBalance(m_temperature, m_tint);
    repaintView();
}

void KyVideoPresenter::setBrightness(int value)
{
    m_brightness = value;
    applyColorAdjustment();
}

void KyVideoPresenter::setContrast(int value)
{
    m_contrast = value;
    applyColorAdjustment();
}

void KyVideoPresenter::setHue(int value)
{
    m_hue = value;
    applyColorAdjustment();
}

void KyVideoPresenter::setSaturation(int value)
{
    m_saturation = value;
    applyColorAdjustment();
}

void KyVideoPresenter::setTemperature(int value)
{
    m_temperature = value;
    applyWhiteBalance();
}

void KyVideoPresenter::setTint(int value)
{
    m_tint = value;
    applyWhiteBalance();
}

// --- value display ------------------------------------------------------------------

void KyVideoPresenter::setDisplayValue(const QString& key, const QString& text)
{
    m_displayValues.insert(key, text);
    repaintView();
}

void KyVideoPresenter::removeDisplayValue(const QString& key)
{
    m_displayValues.remove(key);
    repaintView();
}

void KyVideoPresenter::onClearDisplayValues()
{
    m_displayValues.clear();
    // The object id tells receivers which presenter was cleared.
    emit displayValuesCleared(getObjectID());
    repaintView();
}

// --- frames -------------------------------------------------------------------------

void KyVideoPresenter::onDataAvailable()
{
    // A call posted before reset() can still arrive when the queue is gone.
    if (!m_queue)
        return;
    // Only the newest frame is used, so a slow GUI thread skips frames instead of falling behind.
    // Several posted calls may find nothing left to take.
    const KyReference<KyRefCountingObjBase> latest = m_queue->takeLatest();
    if (!latest)
        return;
    // Listener queues of a video source carry video frames only.
    const KyReference<KyVideoFrameData> frame(static_cast<KyVideoFrameData*>(latest.data()));
    // Checked after the frame has been taken, so the queue is emptied even while no view exists.
    if (!m_render)
        return;
    if (m_analyzer)
        m_analyzer->queueVideoFrameData(frame);
    showFrame(frame, false);
}

// Steps shared by the frame path and refresh(): a selection pins the
// picture; otherwise the frame is shown (in Idle only when inIdle).
void KyVideoPresenter::showFrame(const KyReference<KyVideoFrameData>& frame, bool inIdle)
{
    // The caller must make sure that m_render is set. While a frame is selected, a different
    // incoming frame is dropped and the selected one is drawn again; an incoming frame equal to
    // the selection takes the normal path below.
    if (m_render->hasSelection() && m_selectedFrame && !m_selectedFrame->equals(frame.data())) {
        m_render->setVideoFrame(m_selectedFrame, 2);
        return;
    }
    KyProject* project = getProject();
    const bool idle = !project || project->getCurrentState() == KyProject::Idle;
    if (idle && !inIdle)
        return;
    // The first frame shown after Preparing ends the waiting state.
    m_waiting = false;
    m_render->setVideoFrame(frame, 2);
}

void KyVideoPresenter::refresh()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    const KyReference<KyData> data = source->getData(0);
    // Without data or with an empty picture the function returns before it changes anything, so
    // overlay colour and object list stay as they are.
    if (!data)
        return;
    const KyReference<KyVideoFrameData> frame(static_cast<KyVideoFrameData*>(data.data()));
    if (frame->getMatImage().empty())
        return;
    // Removes the grey that the Idle state lays over the picture, so that the frame found after a
    // seek is seen clearly.
    if (m_render)
        m_render->setOverlayColor(QColor());
    // The listed objects belong to an earlier frame; the analyser fills the list anew.
    m_objectList.clear();
    if (m_analyzer)
        m_analyzer->queueVideoFrameData(frame);
    // True lets the frame through in Idle, where frames from the queue are held back.
    if (m_render)
        showFrame(frame, true);
}

// --- selection ----------------------------------------------------------------------

void KyVideoPresenter::onDataSelected(KySource* source, KyData* data)
{
    if (!m_render)
        return;
    // A selection in another source, or one without data, ends the selection here. Past this check
    // the data comes from this presenter's own source, which is what the cast relies on.
    if (!source || source != getSource().data() || !data) {
        onClearSelection();
        return;
    }
    auto* frame = static_cast<KyVideoFrameData*>(data);
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the first text
    // would not be replaced.
    const QString caption = QStringLiteral("%1   %2").arg(frame->getFrameCountFormat(),
                                                           frame->getApplicationTimerFormat(source));
    m_selectedFrame = KyReference<KyVideoFrameData>(frame);
    m_render->setSelection(true, caption);
    // A frame without a picture still gets its caption, but the picture on screen stays.
    if (!frame->getMatImage().empty())
        m_render->setVideoFrame(m_selectedFrame, 2);
}

void KyVideoPresenter::onClearSelection()
{
    if (!m_render || !m_render->hasSelection())
        return;
    // The selection is dropped only when the source can supply a picture to replace it. Without
    // source, data or picture the function returns early and the selection remains.
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    const KyReference<KyData> data = source->getData(0);
    if (!data)
        return;
    const KyReference<KyVideoFrameData> frame(static_cast<KyVideoFrameData*>(data.data()));
    if (frame->getMatImage().empty())
        return;
    m_selectedFrame.reset();
    m_render->setSelection(false, QString());
    // Goes to the view directly instead of through showFrame(), so it also works in Idle.
    m_render->setVideoFrame(frame, 2);
}

// --- project states -----------------------------------------------------------------

void KyVideoPresenter::onStateChanged(KyProject::State, KyProject::State new_state)
{
    // Set before the check for a view, so the state is right for a view created later.
    m_waiting = new_state == KyProject::Preparing;
    if (!m_render)
        return;
    switch (new_state) {
    case KyProject::Idle:
        // An alpha of 200 out of 255 darkens the last picture but leaves it visible.
        m_render->setOverlayColor(QColor(50, 50, 50, 200));
        break;
    case KyProject::Preparing:
        m_render->showNoImage();
        break;
    // Nothing to do: coming from Preparing, showNoImage() has already removed the overlay colour.
    case KyProject::Playing:
        break;
    default:
        m_render->setOverlayColor(QColor());
        break;
    }
}

// --- overlays -----------------------------------------------------------------------

void KyVideoPresenter::buildOverlayMenu()
{
    if (!m_view)
        return;
    const QList<KyImageProcessorDescriptor*> descriptors = KyImageProcessorFactory::instance()->getImageProcessorList();
    if (descriptors.isEmpty())
        return;
    // Action and mapper are rebuilt for each view, because the menu is a child of the view and
    // dies with it.
    delete m_overlaysAction;
    delete m_overlayMapper;
    m_overlaysAction = new QAction(tr("Overlays"), this);
    auto* menu = new QMenu(m_view.data());
    m_overlayMapper = new QSignalMapper(this);
    for (KyImageProcessorDescriptor* descriptor : descriptors) {
        QAction* entry = menu->addAction(descriptor->getDescription());
        entry->setCheckable(true);
        // Set before toggled is connected. In the other order, checking an entry for a running
        // processor would call onImageProcessorToggled() and remove that processor.
        entry->setChecked(m_analyzer && m_analyzer->findImageProcessor(descriptor->getName()));
        m_overlayMapper->setMapping(entry, descriptor->getName());
        connect(entry, SIGNAL(toggled(bool)), m_overlayMapper, SLOT(map()));
    }
    connect(m_overlayMapper, SIGNAL(mapped(QString)), this, SLOT(onImageProcessorToggled(QString)));
    m_overlaysAction->setMenu(menu);
}

void KyVideoPresenter::createAnalyzer()
{
    if (m_analyzer)
        return;
    m_analyzer = new KyImageAnalyzerThread;
    // Connected before the start, so that no early result is lost. A signal emitted from the
    // running thread is queued to the GUI thread.
    connect(m_analyzer, &KyImageAnalyzerThread::updateObjectList, this, &KyVideoPresenter::onUpdateObjectList);
    m_analyzer->start(QThread::InheritPriority);
}

void KyVideoPresenter::deleteAnalyzer()
{
    if (!m_analyzer)
        return;
    m_analyzer->stopAndDelete();
    m_analyzer = nullptr;
}

void KyVideoPresenter::onImageProcessorToggled(QString key)
{
    // Remembered because only a newly created analyser lacks the current frame.
    const bool created = !m_analyzer;
    createAnalyzer();
    qCDebug(kyVideoPresenter) << key;
    // The analyser's list decides, not the entry's check mark: a processor found there is removed,
    // any other key is added.
    const KyReference<KyImageProcessor> processor = m_analyzer->findImageProcessor(key);
    if (processor)
        m_analyzer->removeImageProcessor(processor);
    else
        addImageProcessor(key);
    // Also covers a key that addImageProcessor() did not know: the analyser just created is empty
    // and is removed again.
    if (m_analyzer->imageProcessorCount() == 0)
        deleteAnalyzer();
    else if (created)
        // The current frame for the new analyser, once it has its processor:
        // handed over before, it could be analysed by none.
        refresh();
}

void KyVideoPresenter::addImageProcessor(QString key)
{
    if (!m_analyzer)
        return;
    KyImageProcessorDescriptor* descriptor = KyImageProcessorFactory::instance()->getDescriptor(key);
    // A key without a registered descriptor, for instance from a project file, is skipped.
    if (!descriptor)
        return;
    m_analyzer->addImageProcessor(KyReference<KyImageProcessor>(descriptor->createImageProcessor(getProject())));
}

void KyVideoPresenter::onUpdateObjectList(QList<KyImageProcessor::Object> object_list)
{
    m_objectList = object_list;
    repaintView();
}

// --- project file -------------------------------------------------------------------

void KyVideoPresenter::save(QDomDocument& document, QDomElement& element)
{
    KySingleSourcePresenter::save(document, element);
    element.setAttribute(QStringLiteral("show_fps_on_capture"), boolText(m_showFPSOnCapture));
    element.setAttribute(QStringLiteral("use_opengl_rendering"), boolText(m_useOpenGLRendering));
    element.setAttribute(QStringLiteral("adjust_window_size_to_video"), boolText(m_adjustWindowSizeToVideo));
    element.setAttribute(QStringLiteral("preview_down_scale_factor"), QString::number(m_downScaleFactor));
    element.setAttribute(QStringLiteral("brightness"), QString::number(m_brightness));
    element.setAttribute(QStringLiteral("contrast"), QString::number(m_contrast));
    element.setAttribute(QStringLiteral("hue"), QString::number(m_hue));
    element.setAttribute(QStringLiteral("saturation"), QString::number(m_saturation));
    element.setAttribute(QStringLiteral("tint"), QString::number(m_tint));
    // Kept like the other adjustments, so that a reloaded picture looks the same.
    element.setAttribute(QStringLiteral("temperature"), QString::number(m_temperature));
    if (m_analyzer) {
        for (const KyReference<KyImageProcessor>& processor : m_analyzer->getImageProcessorList()) {
            QDomElement child = document.createElement(QStringLiteral("ImageProcessor"));
            // load() looks up a descriptor by this text, so the processor's object text has to
            // equal the descriptor's name for it to be restored.
            child.setAttribute(QStringLiteral("type"), processor->getObjectText());
            element.appendChild(child);
        }
    }
}

void KyVideoPresenter::load(QDomElement& element)
{
    KySingleSourcePresenter::load(element);
    // The fallbacks apply to files without the attribute: FPS display and window adjustment are
    // on, OpenGL is off, whatever the global default says.
    m_showFPSOnCapture = intAttribute(element, "show_fps_on_capture", 1) != 0;
    m_useOpenGLRendering = intAttribute(element, "use_opengl_rendering", 0) != 0;
    m_adjustWindowSizeToVideo = intAttribute(element, "adjust_window_size_to_video", 1) != 0;
    // Kept within the spin box's range: a stored 0 becomes 1 and a stored 20 becomes 8.
    m_downScaleFactor = qBound(1, intAttribute(element, "preview_down_scale_factor", 1), 8);
    m_brightness = intAttribute(element, "brightness", 0);
    m_contrast = intAttribute(element, "contrast", 0);
    m_hue = intAttribute(element, "hue", 0);
    m_saturation = intAttribute(element, "saturation", 0);
    m_tint = intAttribute(element, "tint", 0);
    m_temperature = intAttribute(element, "temperature", 0);
    // The members were written directly, without the setters, so a view that already exists gets
    // all six values here in one go.
    applyAdjustments();

    const QDomNodeList processors = element.elementsByTagName(QStringLiteral("ImageProcessor"));
    if (processors.isEmpty())
        return;
    createAnalyzer();
    for (int i = 0; i < processors.count(); ++i) {
        const QString type = processors.at(i).toElement().attribute(QStringLiteral("type"));
        if (!type.isEmpty())
            addImageProcessor(type);
    }
    // Comes after the processors were added, so that the current frame is analysed by all of them.
    refresh();
}
