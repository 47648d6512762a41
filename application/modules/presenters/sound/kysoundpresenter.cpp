// The sound presenter: settings, the waveform path and the spectrum thread.
#include "kysoundpresenter.h"

#include "kypresenterfactory.h"
#include "kypropertydescriptor.h"
#include "kyqueue.h"
#include "kysounddata.h"
#include "kysoundsource.h"
#include "kyspectrumprocessor.h"
#include "kywaveformwidget.h"

#include <QtGui/QIcon>
#include <QtXml/QDomElement>

namespace {
const char TypeName[] = "sound-presenter";
const char IconPath[] = ":/icons/session/audio-wave.png";
}

// The property ranges are only the outer bounds. The low limit's box goes up to 20, but its setter
// also keeps it 0.5 kHz under the high limit. attach() comes last and does nothing if the source
// is not a KySoundSource.
KySoundPresenter::KySoundPresenter(KyProject* project, KySource* source)
    : KySingleSourcePresenter(project, KyReference<KySource>(source), QColor(Qt::black))
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("backgroundTransparency"),
                                         tr("Transparency"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::DoubleSpinBox,
                                         QStringLiteral("lowFrequencyLimit"), tr("Low freq (kHz)"), 0, 20, 0.5));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::DoubleSpinBox,
                                         QStringLiteral("highFrequencyLimit"), tr("High freq (kHz)"), 0.5, 20, 0.5));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::DoubleSpinBox,
                                         QStringLiteral("spectrumAmplitudeFactor"), tr("Amplitude factor"), 0.05, 2,
                                         0.05));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("useHannWindow"),
                                         tr("Hann Window")));
    attach();
}

// The queue is handed back to the source while the reference to it is still held, and the spectrum
// thread is stopped before the members go away.
KySoundPresenter::~KySoundPresenter()
{
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    stopProcessor();
    m_queue.reset();
    // The widget belongs to whoever took it from createPresenterWidget.
}

// Null when there is no source or it is of another kind, so callers check the result. The pointer
// carries no reference of its own.
KySoundSource* KySoundPresenter::soundSource() const
{
    return qobject_cast<KySoundSource*>(getSource().data());
}

KyQueue* KySoundPresenter::getWaveformQueue() const
{
    return m_queue.data();
}

const QString KySoundPresenter::getObjectText()
{
    QString text = formatObjectText("Sound visualizer");
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

QIcon KySoundPresenter::getIcon()
{
    return QIcon(QLatin1String(IconPath));
}

KyPresenterDescriptor* KySoundPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(TypeName));
}

// May follow the attach() made in the constructor, which is why attach() first gives up the
// processor and queue it already has.
void KySoundPresenter::setup()
{
    attach();
}

// Connects the presenter to its source along two paths: the processor works out spectra on its own
// thread, and m_queue delivers blocks for the waveform. Any earlier processor is stopped and any
// earlier queue released first, so a repeated call does not leave a second thread running.
void KySoundPresenter::attach()
{
    KySoundSource* source = soundSource();
    if (!source)
        return;
    stopProcessor();
    // The settings live in the presenter and are copied into each new processor before start(), so
    // its first spectrum already uses the chosen window and amplitude factor.
    m_processor = new KySpectrumProcessor(source);
    m_processor->setUseHannWindow(m_useHannWindow);
    m_processor->setAmplitudeFactor(m_amplitudeFactor);
    m_processor->start();
    connect(source, &KySoundSource::sampleRateChanged, m_processor, &KySpectrumProcessor::setFrequency);
    // A widget may exist before the processor does, or outlive the previous one.
    // createPresenterWidget() makes the same connection for the opposite order, and the unique
    // flag keeps the pair from being linked twice.
    if (m_widget)
        connect(m_processor, &KySpectrumProcessor::spectrumDataCalculated, m_widget.data(),
                &KyWaveFormWidget::onSpectrumDataCalculated, Qt::UniqueConnection);
    if (m_queue)
        source->releaseDataQueue(m_queue);
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    // Queued, so onDataAvailable() runs from the presenter's own event loop and not inside the
    // call that put the block into the queue.
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KySoundPresenter::onDataAvailable, Qt::QueuedConnection);
    connect(source, &KySource::endSeek, this, &KySoundPresenter::refresh);
    m_queue->clear();
}

// stop() must come before delete, as the object must not vanish under its running thread. The
// pointer is nulled because the other methods test it to learn whether a processor exists, and a
// second call then does nothing.
void KySoundPresenter::stopProcessor()
{
    if (!m_processor)
        return;
    m_processor->stop();
    delete m_processor;
    m_processor = nullptr;
}

// Undoes attach() while the source is still reachable. The queue may live on in other hands after
// our reference is dropped, so its signals are disconnected explicitly, as are those of the
// source. A later setup() can attach again.
void KySoundPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    stopProcessor();
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
        m_queue.reset();
    }
    disconnect(source.data(), nullptr, this, nullptr);
}

void KySoundPresenter::onDataAvailable()
{
    // A queued call posted before reset() can still be delivered after it, when the queue is
    // already gone.
    if (!m_queue)
        return;
    if (!m_widget) {
        // No view: the blocks are dropped, so the queue never fills and the
        // source reports no overruns for it.
        m_queue->clear();
        return;
    }
    KyWaveFormWidget* widget = m_widget.data();
    // The casts assume that every object in this queue is a KySoundData block; nothing checks it
    // at run time. The repaint is requested once after the loop, not per block.
    m_queue->processAllLocked([widget](KyRefCountingObjBase* object) {
        widget->appendSamples(static_cast<const KySoundData*>(static_cast<KyData*>(object)));
    });
    widget->update();
}

// Redraws from the source's present position instead of waiting for new data. It serves the end of
// a seek and changes to the spectrum settings. The widget is cleared first, so it stays blank when
// there is no source.
void KySoundPresenter::refresh()
{
    if (m_widget)
        m_widget->reset();
    KySoundSource* source = soundSource();
    if (!source)
        return;
    const int rate = source->getCurrentSampleRate();
    // Higher rates go back over more blocks. The loop includes 0, so 48000 Hz reads five blocks
    // (-4 to 0), 44100 Hz three and 8000 Hz two.
    const int n = rate >= 48000 ? 4 : (rate >= 22000 ? 2 : 1);
    KyReference<KyData> last;
    for (int i = -n; i <= 0; ++i) {
        const KyReference<KyData> data = source->getData(i);
        if (!data)
            continue;
        // All blocks go to the spectrum processor, oldest first, while the waveform gets just the
        // newest one found. The reference in last keeps that block alive past the loop. Positions
        // without data are skipped.
        if (m_processor)
            m_processor->getQueue()->put(data.data(), -1);
        last = data;
    }
    if (m_widget) {
        if (last)
            m_widget->appendSamples(static_cast<const KySoundData*>(last.data()));
        m_widget->update();
    }
}

// The caller receives the widget and m_widget merely watches it. The bars are set at once, because
// limits changed while no widget existed were only stored.
QObject* KySoundPresenter::createPresenterWidget()
{
    auto* widget = new KyWaveFormWidget;
    m_widget = widget;
    updateWidgetBars();
    connect(widget, &QObject::destroyed, this, &KySoundPresenter::onPresenterWidgetDestroyed);
    if (m_processor)
        connect(m_processor, &KySpectrumProcessor::spectrumDataCalculated, widget,
                &KyWaveFormWidget::onSpectrumDataCalculated, Qt::UniqueConnection);
    const QColor colour = getBackgroundColor();
    // The dynamic property serves as the style selector, so the background applies to this widget
    // and not to children that lack the property. Outside full screen, or with an invalid colour,
    // no style is set.
    if (isFullScreenMode() && colour.isValid()) {
        widget->setProperty("presenterBackgroundSet", true);
        widget->setStyleSheet(QStringLiteral("*[presenterBackgroundSet=\"true\"] { background:rgba(%1,%2,%3,%4); }")
                                  .arg(colour.red())
                                  .arg(colour.green())
                                  .arg(colour.blue())
                                  .arg(colour.alpha()));
    }
    return widget;
}

// Deleting the widget emits destroyed, which already runs onPresenterWidgetDestroyed(). With no
// widget the delete acts on null and has no effect.
void KySoundPresenter::disposePresenterWidget()
{
    delete m_widget.data();
    m_widget = nullptr;
}

void KySoundPresenter::onPresenterWidgetDestroyed()
{
    m_widget = nullptr;
}

// Passes the limits on in hertz, so 2.5 kHz becomes 2500. All changes to bars and limits end here;
// without a widget the values simply wait in the members.
void KySoundPresenter::updateWidgetBars()
{
    if (m_widget)
        m_widget->setBars(m_numBars, int(m_lowFrequencyLimit * 1000), int(m_highFrequencyLimit * 1000));
}

// The percentage is the alpha of the background colour, so 100 is fully opaque and 0 fully
// see-through. Setting 50 stores alpha 127, since the division drops the fraction.
int KySoundPresenter::getBackgroundTransparency() const
{
    return getBackgroundColor().alpha() * 100 / 255;
}

void KySoundPresenter::setBackgroundTransparency(int percent)
{
    QColor colour = getBackgroundColor();
    colour.setAlpha(percent * 255 / 100);
    setBackgroundColor(colour);
}

// Keeps the low limit at 0 or above and at least 0.5 kHz under the high one: with a high limit of
// 2, a request for 3 becomes 1.5. A change signal is sent only when the value had to be corrected.
void KySoundPresenter::setLowFrequencyLimit(float kHz)
{
    if (kHz < 0.0f) {
        kHz = 0.0f;
        emit propertyChanged(QStringLiteral("lowFrequencyLimit"));
    }
    if (kHz > m_highFrequencyLimit - 0.5f) {
        kHz = m_highFrequencyLimit - 0.5f;
        emit propertyChanged(QStringLiteral("lowFrequencyLimit"));
    }
    m_lowFrequencyLimit = kHz;
    updateWidgetBars();
}

// The mirror image of the low limit: at most 20 and at least 0.5 kHz above it. With a low limit of
// 1, a request for 1.2 becomes 1.5.
void KySoundPresenter::setHighFrequencyLimit(float kHz)
{
    if (kHz > 20.0f) {
        kHz = 20.0f;
        emit propertyChanged(QStringLiteral("highFrequencyLimit"));
    }
    if (kHz < m_lowFrequencyLimit + 0.5f) {
        kHz = m_lowFrequencyLimit + 0.5f;
        emit propertyChanged(QStringLiteral("highFrequencyLimit"));
    }
    m_highFrequencyLimit = kHz;
    updateWidgetBars();
}

void KySoundPresenter::setNumBars(int bars)
{
    m_numBars = bars;
    updateWidgetBars();
}

// refresh() feeds recent blocks through the processor again, so the new factor shows even while no
// new data arrives. Without a processor the value is kept for the next attach().
void KySoundPresenter::setSpectrumAmplitudeFactor(float factor)
{
    m_amplitudeFactor = factor;
    if (m_processor) {
        m_processor->setAmplitudeFactor(factor);
        refresh();
    }
}

void KySoundPresenter::setUseHannWindow(bool on)
{
    m_useHannWindow = on;
    if (m_processor) {
        m_processor->setUseHannWindow(on);
        refresh();
    }
}

// Limits are stored in kHz and the window flag as 1 or 0. load() expects the same names and units.
void KySoundPresenter::save(QDomDocument& document, QDomElement& element)
{
    KySingleSourcePresenter::save(document, element);
    element.setAttribute(QStringLiteral("low_frequency_limit"), QString::number(m_lowFrequencyLimit));
    element.setAttribute(QStringLiteral("high_frequency_limit"), QString::number(m_highFrequencyLimit));
    element.setAttribute(QStringLiteral("number_of_bars"), m_numBars);
    element.setAttribute(QStringLiteral("use_hann_window"), m_useHannWindow ? 1 : 0);
    element.setAttribute(QStringLiteral("spectrum_amplitude_factor"), QString::number(m_amplitudeFactor));
    element.setAttribute(QStringLiteral("bg_transparency"), getBackgroundTransparency());
}

// The setters would clamp each limit against the other one still in force: with 0 and 2 active,
// loading 5 and 10 would turn the 5 into 1.5. Attributes that are missing fall back to the
// defaults given with each lookup.
void KySoundPresenter::load(QDomElement& element)
{
    KySingleSourcePresenter::load(element);
    // Both limits first, then the pair: a valid saved pair comes back as it
    // was saved, whatever the limits in force before.
    float low = element.attribute(QStringLiteral("low_frequency_limit"), QStringLiteral("0")).toFloat();
    float high = element.attribute(QStringLiteral("high_frequency_limit"), QStringLiteral("2")).toFloat();
    const float lowRead = low;
    const float highRead = high;
    low = qMax(low, 0.0f);
    high = qMin(high, 20.0f);
    // Repairs a pair that is reversed or too close. A saved 5 and 2 keeps the high limit at 2 and
    // lowers the other to 1.5; a saved 0 and 0.2 becomes 0 and 0.5.
    if (high < low + 0.5f) {
        high = qMax(high, 0.5f);
        low = qMin(low, high - 0.5f);
        low = qMax(low, 0.0f);
    }
    m_lowFrequencyLimit = low;
    m_highFrequencyLimit = high;
    if (low != lowRead)
        emit propertyChanged(QStringLiteral("lowFrequencyLimit"));
    if (high != highRead)
        emit propertyChanged(QStringLiteral("highFrequencyLimit"));
    // Has to follow the limits, because setNumBars() passes them to the widget together with the
    // bar count. The two assignments above do not update the widget themselves.
    setNumBars(element.attribute(QStringLiteral("number_of_bars"), QStringLiteral("20")).toInt());
    setUseHannWindow(element.attribute(QStringLiteral("use_hann_window"), QStringLiteral("1")).toInt() != 0);
    setSpectrumAmplitudeFactor(
        element.attribute(QStringLiteral("spectrum_amplitude_factor"), QStringLiteral("0.15")).toFloat());
    setBackgroundTransparency(element.attribute(QStringLiteral("bg_transparency"), QStringLiteral("100")).toInt());
}
