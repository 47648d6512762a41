#include "kyscripttrigger.h"

#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyscripttriggerdescriptor.h"
#include "kysource.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>

namespace {

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Names of a source's script parameters: "(time,value)" gives time and
// value; a text without the parentheses gives none.
QStringList parameterNames(const QString& parameters)
{
    if (!parameters.startsWith(QLatin1Char('(')) || !parameters.endsWith(QLatin1Char(')')) || parameters.size() < 2)
        return {};
    return parameters.mid(1, parameters.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

KyScriptTrigger::KyScriptTrigger(KyProject* project, KySource* source)
    : KyTrigger(project, source)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Label, QStringLiteral("parameters"),
                                         QStringLiteral("Parameters")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("body"),
                                         QStringLiteral("Expression")));
    // Shown for the actions with a reset condition (resetConditionVisible).
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("resetCondition"),
                                         QStringLiteral("Reset cond")));
}

KyScriptTrigger::~KyScriptTrigger() = default;

void KyScriptTrigger::start()
{
    logMessage(QStringLiteral("WARNING: expressions are not evaluated, this trigger does not fire"));
}

void KyScriptTrigger::reset()
{
    // Never fired, so there is no fired state to clear.
}

void KyScriptTrigger::load(QDomElement& element)
{
    KyTrigger::load(element);
    m_triggerMode = element.attribute(QStringLiteral("trigger_mode")).toInt();
    m_init = element.attribute(QStringLiteral("script_init"));
    m_body = element.attribute(QStringLiteral("script_body"));
    m_resetCondition = element.attribute(QStringLiteral("script_reset_condition"));
    m_triggerOnStateChange = element.attribute(QStringLiteral("trigger_on_state_change")).toInt() != 0;
    m_resetRecordLimitTimer = element.attribute(QStringLiteral("reset_record_limit_timer")).toInt() != 0;
    m_synchronizeData = element.attribute(QStringLiteral("synchronize_trigger_data"), QStringLiteral("0")).toInt() != 0;

    m_extTriggerElements.clear();
    for (QDomElement ext = element.firstChildElement(QStringLiteral("ExtTrigger")); !ext.isNull();
         ext = ext.nextSiblingElement(QStringLiteral("ExtTrigger")))
        m_extTriggerElements.append(ext.cloneNode(true).toElement());
    m_storedParameters = getSource() ? element.attribute(QStringLiteral("parameters")) : QString();
}

void KyScriptTrigger::save(QDomDocument& document, QDomElement& element)
{
    KyTrigger::save(document, element);
    element.setAttribute(QStringLiteral("trigger_mode"), QString::number(m_triggerMode));
    element.setAttribute(QStringLiteral("script_init"), m_init);
    element.setAttribute(QStringLiteral("script_body"), m_body);
    element.setAttribute(QStringLiteral("script_reset_condition"), m_resetCondition);
    element.setAttribute(QStringLiteral("trigger_on_state_change"), flagText(m_triggerOnStateChange));
    element.setAttribute(QStringLiteral("reset_record_limit_timer"), flagText(m_resetRecordLimitTimer));
    element.setAttribute(QStringLiteral("synchronize_trigger_data"), flagText(m_synchronizeData));
    if (const KyReference<KySource> source = getSource()) {
        const QString names = m_storedParameters.isEmpty()
            ? parameterNames(source->getScriptParameters()).join(QLatin1Char(','))
            : m_storedParameters;
        element.setAttribute(QStringLiteral("parameters"), names);
    }
    for (const QDomElement& ext : qAsConst(m_extTriggerElements))
        element.appendChild(document.importNode(ext, true));
}

KyTriggerDescriptor* KyScriptTrigger::getTriggerDescriptor()
{
    return KyScriptTriggerDescriptor::instance();
}

const QString KyScriptTrigger::getObjectText()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return QStringLiteral("Unknown -> Trigger%1").arg(getObjectID());
    const QString name =
        getNickName().isEmpty() ? QStringLiteral("Trigger #%1").arg(getDisplayIndex() + 1) : getNickName();
    return QStringLiteral("%1 -> %2").arg(source->getDisplayText(), name);
}

QIcon KyScriptTrigger::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/scriptlet.png"));
}

QString KyScriptTrigger::getParameters() const
{
    const KyReference<KySource> source = getSource();
    return source ? source->getScriptParameters() : QStringLiteral("()");
}

void KyScriptTrigger::setupSource()
{
    const KyReference<KySource> source = getSource();
    KyReference<KyComponent> originator;
    if (source && source->inherits("KySlaveSource") && getProject())
        originator = getProject()->getOriginatorFor(source.data());
    setOriginator(originator.data());
    emit propertyChanged(QStringLiteral("parameters"));
}

void KyScriptTrigger::actionIDChanged(int actionId)
{
    Q_UNUSED(actionId)
    emit propertyChanged(QStringLiteral("resetCondition"));
}
