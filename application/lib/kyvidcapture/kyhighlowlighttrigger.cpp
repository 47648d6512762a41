#include "kyhighlowlighttrigger.h"

#include "kyimagehistogramprocessor.h"
#include "kypropertydescriptor.h"
#include "kyvideosource.h"

#include <QtGui/QIcon>
#include <QtXml/QDomElement>

namespace {
// Registered with the trigger factory while the library is loaded.
KyHighLowlightTriggerDescriptor g_descriptor;
const QString ProcessorKey = QStringLiteral("highlow-light");
} // namespace

KyHighLowlightTrigger::KyHighLowlightTrigger(KyProject* project, KySource* source)
    : KyTrigger(project, source)
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::DoubleSpinBox, QStringLiteral("shadowThreshold"), QStringLiteral("Shadow threshold"),
                      0, 100, 1));
    addProperty(new P(this, P::DoubleSpinBox, QStringLiteral("middleToneThreshold"),
                      QStringLiteral("Middle tone threshold"), 0, 100, 1));
    addProperty(new P(this, P::DoubleSpinBox, QStringLiteral("highlightThreshold"),
                      QStringLiteral("Highlight threshold"), 0, 100, 1));
}

KyHighLowlightTrigger::~KyHighLowlightTrigger()
{
    disconnectProcessor();
}

const QString KyHighLowlightTrigger::getObjectText()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return QStringLiteral("Unknown -> Trigger%1").arg(getObjectID());
    const QString name =
        getNickName().isEmpty() ? QStringLiteral("Light trigger #%1").arg(getDisplayIndex() + 1) : getNickName();
    if (m_triggered && !isDisabled())
        return QStringLiteral("%1 -> %2 (Triggered)").arg(source->getDisplayText(), name);
    return QStringLiteral("%1 -> %2").arg(source->getDisplayText(), name);
}

QIcon KyHighLowlightTrigger::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/scriptlet.png"));
}

void KyHighLowlightTrigger::start()
{
    m_triggered = false;
    disconnectProcessor();
    auto* source = qobject_cast<KyVideoSource*>(getSource().data());
    if (!source)
        return;
    m_processor = source->addImagePostProcessor(new KyImageHistogramProcessor, ProcessorKey);
    if (auto* histogram = qobject_cast<KyImageHistogramProcessor*>(m_processor.data()))
        connect(histogram, &KyImageHistogramProcessor::highLowlightsInfo, this,
                &KyHighLowlightTrigger::onHighLowlightsInfo);
}

void KyHighLowlightTrigger::stop()
{
    KyTrigger::stop();
    disconnectProcessor();
}

void KyHighLowlightTrigger::disconnectProcessor()
{
    if (m_processor)
        disconnect(m_processor.data(), nullptr, this, nullptr);
    m_processor = nullptr;
}

void KyHighLowlightTrigger::reset()
{
    if (!m_triggered)
        return;
    m_triggered = false;
    setTriggerReason(QString());
    emit update(this);
}

void KyHighLowlightTrigger::onHighLowlightsInfo(qreal highlight, qreal middle_tone, qreal shadows)
{
    if (m_triggered)
        return;
    QString what;
    qreal value = 0;
    if (m_highlight != 0 && highlight >= m_highlight) {
        what = QStringLiteral(" Highlight threshold met, highlight value: ");
        value = highlight;
    } else if (m_middle != 0 && middle_tone >= m_middle) {
        what = QStringLiteral(" Middle-tone threshold met, highlight value: ");
        value = middle_tone;
    } else if (m_shadow != 0 && shadows >= m_shadow) {
        what = QStringLiteral(" Shadow threshold met, highlight value: ");
        value = shadows;
    } else {
        return;
    }
    m_triggered = true;
    dispatchTrigger(QStringLiteral("Triggered - ") + getObjectText() + QStringLiteral(" :") + what
                    + QString::number(value, 'g', 6));
    emit update(this);
    disconnectProcessor();
}

void KyHighLowlightTrigger::load(QDomElement& element)
{
    KyTrigger::load(element);
    m_highlight = element.attribute(QStringLiteral("highlight_threshold"), QStringLiteral("0")).toDouble();
    m_middle = element.attribute(QStringLiteral("middletone_threshold"), QStringLiteral("0")).toDouble();
    m_shadow = element.attribute(QStringLiteral("shadows_threshold"), QStringLiteral("0")).toDouble();
}

void KyHighLowlightTrigger::save(QDomDocument& document, QDomElement& element)
{
    KyTrigger::save(document, element);
    element.setAttribute(QStringLiteral("highlight_threshold"), QString::number(m_highlight));
    element.setAttribute(QStringLiteral("middletone_threshold"), QString::number(m_middle));
    element.setAttribute(QStringLiteral("shadows_threshold"), QString::number(m_shadow));
}

KyTriggerDescriptor* KyHighLowlightTrigger::getTriggerDescriptor()
{
    return KyHighLowlightTriggerDescriptor::instance();
}

KyHighLowlightTriggerDescriptor::KyHighLowlightTriggerDescriptor()
    : KyTriggerDescriptor(QStringLiteral("highlowlight-trigger"), QStringLiteral("High lowlight trigger"))
{
}

KyHighLowlightTriggerDescriptor::~KyHighLowlightTriggerDescriptor() = default;

KyHighLowlightTriggerDescriptor* KyHighLowlightTriggerDescriptor::instance()
{
    return &g_descriptor;
}

KyTrigger* KyHighLowlightTriggerDescriptor::create(KyProject* project, KySource* source)
{
    return new KyHighLowlightTrigger(project, source);
}

KyTrigger* KyHighLowlightTriggerDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* trigger = new KyHighLowlightTrigger(project, nullptr);
    trigger->load(element);
    return trigger;
}

bool KyHighLowlightTriggerDescriptor::isSourceCompatible(KySource* source)
{
    return source && source->inherits("KyVideoSource");
}
