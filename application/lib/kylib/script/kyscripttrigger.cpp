/*
 * Compiles the user's condition texts into functions of the project's script engine and fires when
 * a call on incoming data says so. engage() builds the functions; evaluate() and
 * evaluateResetCondition() take data of the watched source, while the extra sources of extended
 * mode deliver through queues into handleDataExt() and handleDataWithResetCond(). Both paths store
 * the datum, collect the arguments in getScriptData() and call a function once the data is
 * complete. m_triggered and m_edgeArmed carry the state from one call to the next, and stop()
 * gives the extra queues back.
 */
#include "kyscripttrigger.h"

#include "kydata.h"
#include "kydialogrunner.h"
#include "kyexttriggerconfdialog.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyqueue.h"
#include "kyscriptengine.h"
#include "kyscripttriggerdescriptor.h"
#include "kyscripttriggereditdialog.h"
#include "kysource.h"
#include "kysystemutil.h"

#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

namespace {

// load() reads these flags with toInt() != 0, so "1" and "0" come back as written, and a missing
// attribute reads as off.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Highest suffix tried when making a parameter name unique.
constexpr int MaxNameSuffix = 4096;

} // namespace

KyScriptTrigger::KyScriptTrigger(KyProject* project, KySource* source)
    : KyDataTrigger(project, source)
{
    using P = KyPropertyDescriptor;
    // Mode and Configure are inserted in front of the properties already present; the rest is
    // appended behind them. The button callbacks test the mode themselves, so a press in standard
    // mode does nothing.
    insertProperty(0, new P(this, P::Choice, QStringLiteral("triggerMode"), QStringLiteral("Mode")));
    insertProperty(1, new P(this, P::PushButton, QStringLiteral("configuration"), QStringLiteral("Configure"),
                            [this]() {
                                if (m_extendedMode)
                                    openExtConfigurationDialog();
                            }));
    addProperty(new P(this, P::CheckBox, QStringLiteral("triggerOnStateChange"), QStringLiteral("On state change")));
    // Shown while "On state change" is on.
    addProperty(
        new P(this, P::CheckBox, QStringLiteral("resetRecordLimitTimer"), QStringLiteral("Reset record timer")));
    addProperty(new P(this, P::Label, QStringLiteral("parameters"), QStringLiteral("Parameters")));
    addProperty(new P(this, P::PushButton, QStringLiteral("editTrigger"), QStringLiteral("Edit trigger"), [this]() {
        if (m_extendedMode)
            editTrigger();
    }));
    addProperty(new P(this, P::LineEdit, QStringLiteral("body"), QStringLiteral("Expression")));
    // Shown in standard mode for the actions with a reset condition.
    addProperty(new P(this, P::LineEdit, QStringLiteral("resetCondition"), QStringLiteral("Reset cond")));

    m_extConfigurationAction = new QAction(QStringLiteral("Extended configuration"), this);
    connect(m_extConfigurationAction, &QAction::triggered, this, &KyScriptTrigger::openExtConfigurationDialog);
    m_editTriggerAction = new QAction(QStringLiteral("Edit trigger"), this);
    connect(m_editTriggerAction, &QAction::triggered, this, &KyScriptTrigger::editTrigger);
}

KyScriptTrigger::~KyScriptTrigger()
{
    releaseExtQueues();
}

// --- settings ---------------------------------------------------------------

void KyScriptTrigger::setTriggerMode(int mode)
{
    m_extendedMode = mode != 0;
    // These properties depend on the mode, so each of them is announced, not just the mode itself.
    for (const char* name : {"source", "body", "resetCondition", "configuration", "editTrigger"})
        emit propertyChanged(QLatin1String(name));
}

QStringList KyScriptTrigger::getTriggerModeList() const
{
    // The first text is the one users have always seen.
    return {QStringLiteral("Standard mdoe"), QStringLiteral("Extended mode")};
}

void KyScriptTrigger::setInit(const QString& script)
{
    m_init = script;
    reengageIfRunning();
}

void KyScriptTrigger::setBody(const QString& body)
{
    m_body = body;
    reengageIfRunning();
}

void KyScriptTrigger::setResetCondition(const QString& condition)
{
    m_resetCondition = condition;
    reengageIfRunning();
}

// The texts are compiled only in engage(), so a changed text would have no effect on a trigger in
// use until the next start. While the project is armed or recording the trigger is therefore
// engaged again at once; in other states the text is only stored.
void KyScriptTrigger::reengageIfRunning()
{
    KyProject* project = getProject();
    if (!project)
        return;
    const KyProject::State state = project->getCurrentState();
    if (state == KyProject::Armed || state == KyProject::Recording)
        engage();
}

void KyScriptTrigger::setTriggerOnStateChange(bool on)
{
    m_triggerOnStateChange = on;
    emit propertyChanged(QStringLiteral("resetRecordLimitTimer"));
}

void KyScriptTrigger::actionIDChanged(int actionId)
{
    Q_UNUSED(actionId)
    emit propertyChanged(QStringLiteral("resetCondition"));
}

QList<QAction*> KyScriptTrigger::actions(QWidget* parent)
{
    QList<QAction*> list = KyDataTrigger::actions(parent);
    if (m_extendedMode)
        list << m_extConfigurationAction << m_editTriggerAction;
    return list;
}

KyTriggerDescriptor* KyScriptTrigger::getTriggerDescriptor()
{
    return KyScriptTriggerDescriptor::instance();
}

// With a source "CAN1", no nickname and display index 0 the text is "CAN1 -> Trigger #1"; after
// firing it ends in " (Triggered)", and from a fire count of 2 on in " (Triggered 2)". A disabled
// trigger shows no such ending.
const QString KyScriptTrigger::getObjectText()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return QStringLiteral("Unknown -> Trigger%1").arg(getObjectID());
    const QString name =
        getNickName().isEmpty() ? QStringLiteral("Trigger #%1").arg(getDisplayIndex() + 1) : getNickName();
    if (!m_triggered || isDisabled())
        return QStringLiteral("%1 -> %2").arg(source->getDisplayText(), name);
    if (m_fireCount <= 1)
        return QStringLiteral("%1 -> %2 (Triggered)").arg(source->getDisplayText(), name);
    return QStringLiteral("%1 -> %2 (Triggered %3)").arg(source->getDisplayText(), name).arg(m_fireCount);
}

QIcon KyScriptTrigger::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/scriptlet.png"));
}

// The parameter list of the generated functions, with its parentheses. In standard mode it is the
// source's own text, such as "(time,value)". In extended mode "trigger" comes first, then the
// names of every source in the order of getExtSourceList(); getScriptData() lays out the values in
// the same order, so the two must change together.
QString KyScriptTrigger::getParameters()
{
    const KyReference<KySource> source = getSource();
    if (!m_extendedMode)
        return source ? source->getScriptParameters() : QStringLiteral("()");
    QStringList names{QStringLiteral("trigger")};
    const QList<KyReference<KySource>> sources = getExtSourceList();
    for (const KyReference<KySource>& s : sources)
        names += getSourceParameters(s.data());
    return QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Only a slave source has an originator, the component it comes from. For other sources, or
// without a project, the originator is set to null, so that none is left over from an earlier
// source.
void KyScriptTrigger::setupSource()
{
    const KyReference<KySource> source = getSource();
    KyReference<KyComponent> originator;
    if (source && source->inherits("KySlaveSource") && getProject())
        originator = getProject()->getOriginatorFor(source.data());
    setOriginator(originator.data());
    emit propertyChanged(QStringLiteral("parameters"));
}

// --- running ----------------------------------------------------------------

void KyScriptTrigger::stop()
{
    KyDataTrigger::stop();
    resetScriptData();
    m_totalParameterCount = 0;
    m_triggerObject = QScriptValue();
    releaseExtQueues();
}

// Puts a fired trigger back into its waiting state. Clearing m_edgeArmed means that with "On state
// change" the condition has to be false once more before it can fire again. A trigger that has not
// fired is left alone, including its armed edge.
void KyScriptTrigger::reset()
{
    if (!m_triggered)
        return;
    m_fireCount = 0;
    m_triggered = false;
    m_edgeArmed = false;
    emit update(this);
}

// The extra queues belong to this trigger as much as the one of the base class, so both are
// searched. A null queue never matches an extra entry, although entries without a queue hold null
// as well.
bool KyScriptTrigger::holdsQueue(KyQueue* queue) const
{
    if (KyDataTrigger::holdsQueue(queue))
        return true;
    for (const ExtSourceEntry& entry : m_extSources) {
        if (queue && entry.queue.data() == queue)
            return true;
    }
    return false;
}

// Logs and clears a pending exception and tells whether there was one. The format needs %1 for the
// line and %2 for the exception text. Without the clearing, the same exception would still be
// pending at the next check and be blamed on code that ran without error.
bool KyScriptTrigger::handleException(const QString& format)
{
    KyProject* project = getProject();
    KyScriptEngine* engine = project ? project->getScriptEngine() : nullptr;
    if (!engine || !engine->hasUncaughtException())
        return false;
    logMessage(format.arg(engine->uncaughtExceptionLineNumber()).arg(engine->uncaughtException().toString()));
    engine->clearExceptions();
    return true;
}

void KyScriptTrigger::engage()
{
    const KyReference<KySource> source = getSource();
    KyProject* project = getProject();
    if (!source || !project)
        return;
    m_dataComplete = false;
    if (!project->areScriptsAllowed()) {
        // Nothing of the texts runs: without functions the trigger never fires.
        m_triggerFunction = QScriptValue();
        m_resetFunction = QScriptValue();
        m_triggered = false;
        emit update(this);
        return;
    }
    // The extra queues are acquired before the functions are built. Their data arrives through
    // queued connections, so none of it is handled before the event loop runs again.
    if (m_extendedMode)
        engageExt();
    calculateParameterCount();
    resetScriptData();
    KyScriptEngine* engine = project->getScriptEngine();
    // Cleared before getObjectText() is called below, so the names used in the log do not carry a
    // "(Triggered)" ending from the last run.
    m_triggered = false;
    // With Qt ownership the script engine's garbage collector never deletes the trigger; the
    // wrapper is only a handle, passed as the first argument in extended mode.
    m_triggerObject = engine->newQObject(this, QScriptEngine::QtOwnership);

    // Names of this trigger's code in the engine's log line of an end.
    const QString text = QLatin1Char('"') + getObjectText() + QLatin1Char('"');
    m_conditionScriptName = text + QStringLiteral(" (condition)");
    m_resetScriptName = text + QStringLiteral(" (reset condition)");

    // The init text runs before the functions are defined, so that it can prepare what they use.
    // An exception in it is logged and cleared, and the condition is still compiled.
    if (!m_init.isEmpty()) {
        engine->evaluateScript(m_init, text + QStringLiteral(" (init)"));
        handleException(QStringLiteral("*** [INIT] Exception at line: %1 (%2)"));
    }

    const QString id = QString::number(getObjectID());
    const QString parameters = getParameters();
    const QString name = QStringLiteral("Trigger") + id;
    // For object id 7, parameters "(time,value)" and the body "return value > 5" this evaluates
    // "function Trigger7(time,value) { return value > 5 }". The body is a function body and needs
    // its own return. The id in the name keeps the triggers apart in the global object they share.
    engine->evaluateScript(QStringLiteral("function ") + name + parameters + QStringLiteral(" { ") + m_body
                               + QStringLiteral(" }"),
                           m_conditionScriptName);
    // After a syntax error the function is made invalid, and evaluate() then returns at its
    // isFunction() test: the trigger stays engaged but does not fire.
    if (handleException(QStringLiteral("*** [FUNC-INIT] Exception at line: %1 (%2)")))
        m_triggerFunction = QScriptValue();
    else
        m_triggerFunction = engine->globalObject().property(name);

    m_resetFunction = QScriptValue();
    if (hasResetCondition()) {
        const QString resetName = QStringLiteral("ResetTrigger") + id;
        // An empty reset condition means the opposite of the trigger condition: for id 7 and
        // "(time,value)" the body is "return !Trigger7(time,value)". This calls the function
        // defined above by its global name with the same arguments.
        const QString body = m_resetCondition.trimmed().isEmpty()
            ? QStringLiteral("return !Trigger") + id + parameters
            : m_resetCondition;
        engine->evaluateScript(QStringLiteral("function ") + resetName + parameters + QStringLiteral(" { ") + body
                                   + QStringLiteral(" }"),
                               m_resetScriptName);
        if (!handleException(QStringLiteral("*** [RESET-INIT] Exception at line: %1 (%2)")))
            m_resetFunction = engine->globalObject().property(resetName);
    }
    emit update(this);
}

void KyScriptTrigger::evaluate(KyData* datum)
{
    // A fired trigger takes no further data unless "Reset record timer" is on, when later results
    // may still restart the record timer.
    if (!m_triggerFunction.isFunction() || (m_triggered && !m_resetRecordLimitTimer))
        return;
    m_lastData = datum;
    exectueTriggerFunc();
    // With synchronized data the values just used are dropped, so the next evaluation waits for a
    // new datum from every source. Otherwise the last values stay, and each new datum is judged
    // together with the latest ones of the other sources.
    if (m_dataComplete && m_synchronizeData)
        resetScriptData();
}

// The counterpart of evaluate(): it does something only after the trigger has fired, and only if
// engage() got a reset function compiled.
void KyScriptTrigger::evaluateResetCondition(KyData* datum)
{
    if (!m_resetFunction.isFunction() || !m_triggered)
        return;
    m_lastData = datum;
    exectueTriggerFuncWithResetCondition();
    if (m_dataComplete && m_synchronizeData)
        resetScriptData();
}

void KyScriptTrigger::resetScriptData()
{
    m_dataComplete = false;
    m_lastData.reset();
    for (ExtSourceEntry& entry : m_extSources)
        entry.lastData.reset();
}

// The values of one source as a script array. A source without a datum gives as many undefined
// entries as it has parameters, so the array has its full length either way. Needs a project.
QScriptValue KyScriptTrigger::toScriptValue(KySource* source, KyData* datum)
{
    QScriptEngine* engine = getProject()->getScriptEngine();
    if (datum)
        return datum->toScriptValue(engine);
    const int count = source ? getSourceParameters(source).size() : 0;
    QScriptValue array = engine->newArray(static_cast<uint>(count));
    for (int i = 0; i < count; ++i)
        array.setProperty(static_cast<quint32>(i), engine->undefinedValue());
    return array;
}

// Builds the argument array and decides whether the data is complete. In standard mode it is
// always complete, with undefined values if no datum is held. In extended mode it is complete once
// every source that has parameters has delivered; until then the callers drop the array and call
// nothing.
QScriptValue KyScriptTrigger::getScriptData()
{
    const KyReference<KySource> source = getSource();
    if (!m_extendedMode) {
        m_dataComplete = true;
        if (m_lastData)
            return m_lastData->toScriptValue(getProject()->getScriptEngine());
        // The parameters are counted by their commas: "(time,value)" has one, which gives 2.
        const int count = source ? source->getScriptParameters().count(QLatin1Char(',')) + 1 : 0;
        QScriptValue array = getProject()->getScriptEngine()->newArray(static_cast<uint>(count));
        for (int i = 0; i < count; ++i)
            array.setProperty(static_cast<quint32>(i), QScriptValue(QScriptValue::UndefinedValue));
        return array;
    }

    QScriptEngine* engine = getProject()->getScriptEngine();
    // One entry more than the parameters, for the trigger object at index 0. With 2 parameters of
    // the watched source and 3 of an extra one the array has 6 entries: the watched source fills 1
    // and 2, the extra one 3 to 5.
    QScriptValue args = engine->newArray(static_cast<uint>(m_totalParameterCount + 1));
    args.setProperty(0, m_triggerObject);
    int delivered = 0;
    quint32 position = 1;
    // The position advances by count even without a datum, so the values of later sources stay at
    // the index of their parameter. Only sources with a datum add to delivered: in the case of 2
    // and 3 parameters, the first alone gives 2 of 5, which is not complete.
    auto append = [&](KySource* s, KyData* datum, int count) {
        const QScriptValue values = toScriptValue(s, datum);
        if (datum)
            delivered += count;
        for (int i = 0; i < count; ++i)
            args.setProperty(position++, values.property(static_cast<quint32>(i)));
    };
    if (source)
        append(source.data(), m_lastData.data(), m_sourceParameterCount);
    for (ExtSourceEntry& entry : m_extSources)
        append(entry.source.data(), entry.lastData.data(), entry.parameterCount);
    if (delivered == m_totalParameterCount)
        m_dataComplete = true;
    return args;
}

void KyScriptTrigger::exectueTriggerFunc()
{
    const QScriptValue args = getScriptData();
    if (!m_dataComplete)
        return;
    KyScriptEngine* engine = getProject()->getScriptEngine();
    const QScriptValue result = engine->callFunction(m_triggerFunction, args, m_conditionScriptName);
    // Ended (Stop, closing) or refused: no result to judge.
    if (!result.isValid())
        return;
    const bool r = result.toBool();

    // A function that threw returns its exception, which reads as true: the
    // error is handled before the result counts.
    if (engine->hasUncaughtException()) {
        m_triggered = false;
        handleException(QStringLiteral("*** Exception at line: %1 (%2)"));
        // After the current batch.
        QMetaObject::invokeMethod(this, "stop", Qt::QueuedConnection);
        return;
    }

    // Without "On state change" a true result is enough. With it, a false result arms the edge and
    // the next true one uses it up. For the results false, true, true, false, true the first true
    // fires. With "Reset record timer" on, the second true then does nothing, the false arms again
    // and the last true only restarts the record timer; with the option off, the callers ask no
    // more after the firing.
    if (!m_triggerOnStateChange) {
        if (r)
            m_triggered = true;
    } else if (r) {
        if (m_edgeArmed && m_triggered && m_resetRecordLimitTimer) {
            m_edgeArmed = false;
            resetRecordLimitTimer();
            return;
        }
        if (!m_edgeArmed && m_triggered && m_resetRecordLimitTimer)
            return;
        if (m_edgeArmed && !m_triggered)
            m_triggered = true;
    } else {
        m_edgeArmed = true;
        if (m_triggered && m_resetRecordLimitTimer)
            return;
    }

    if (!m_triggered)
        return;
    // The edge is used up by the firing. In triggers with a reset condition the same flag then
    // serves the reset function, which has to start unarmed.
    m_edgeArmed = false;
    ++m_fireCount;
    // Made after the state and the count have changed, so the reason text already contains
    // "(Triggered)" or the new count, followed by the argument values.
    const QString reason = QStringLiteral("Triggered \"") + getObjectText() + QStringLiteral("\" value: ")
        + args.toString();
    if (m_resetRecordLimitTimer)
        resetRecordLimitTimer();
    dispatchTrigger(reason);
    emit update(this);
}

void KyScriptTrigger::exectueTriggerFuncWithResetCondition()
{
    const QScriptValue args = getScriptData();
    if (!m_dataComplete)
        return;
    KyScriptEngine* engine = getProject()->getScriptEngine();
    const QScriptValue result = engine->callFunction(m_resetFunction, args, m_resetScriptName);
    // An invalid result means the call was ended or refused, not that the condition was false; it
    // must not arm the edge.
    if (!result.isValid())
        return;
    const bool r = result.toBool();
    if (engine->hasUncaughtException()) {
        m_triggered = false;
        handleException(QStringLiteral("*** Exception at line: %1 (%2)"));
        stop();
        return;
    }
    // With "On state change" the reset condition too must have been false since the trigger fired
    // before a true result counts. Sharing m_edgeArmed with the trigger function works because
    // only one of the two is asked at a time: the trigger function until it fires, this one until
    // the reset.
    bool due = false;
    if (!m_triggerOnStateChange)
        due = r;
    else if (r)
        due = m_edgeArmed;
    else
        m_edgeArmed = true;

    if (due) {
        reset();
        emit update(this);
    }
}

// Restarts the project's record timer and counts that as a firing. Outside a recording, or when
// the record time has no limit, nothing happens and the count stays.
void KyScriptTrigger::resetRecordLimitTimer()
{
    KyProject* project = getProject();
    if (!project || project->getCurrentState() != KyProject::Recording || !project->getLimitRecordTime())
        return;
    ++m_fireCount;
    project->resetRecordTimer();
    emit update(this);
}

// --- extended mode ------------------------------------------------------------

void KyScriptTrigger::setupExtSourceEntry(ExtSourceEntry& entry, KySource* source)
{
    entry.source = source;
    entry.originator.reset();
    if (source && source->inherits("KySlaveSource") && getProject())
        entry.originator = getProject()->getOriginatorFor(source);
    entry.queue.reset();
    entry.lastData.reset();
    entry.parameterCount = 0;
}

bool KyScriptTrigger::addExtSource(KySource* source)
{
    if (!source)
        return false;
    // The first source added becomes the watched source of the base class; only later ones become
    // extra entries. A null source and one already in use are refused with false.
    if (!getSource()) {
        setSource(source);
        setupSource();
        return true;
    }
    if (getSource().data() == source || hasExtSource(source))
        return false;
    ExtSourceEntry entry;
    setupExtSourceEntry(entry, source);
    m_extSources.append(entry);
    return true;
}

void KyScriptTrigger::removeExtSource(KySource* source)
{
    if (!source)
        return;
    if (getSource().data() == source) {
        // If the watched source goes, the first extra source takes its place: with A watched and B
        // and C extra, removing A leaves B watched and C extra. B gives back the queue it had as
        // an extra source, because its entry no longer exists. Without extra sources the trigger
        // is left without any source.
        if (m_extSources.isEmpty()) {
            removeSource();
            setOriginator(nullptr);
        } else {
            ExtSourceEntry first = m_extSources.takeFirst();
            if (first.queue && first.source)
                first.source->releaseDataQueue(first.queue);
            setSource(first.source.data());
            setOriginator(first.originator.data());
        }
    } else {
        for (int i = 0; i < m_extSources.size(); ++i) {
            if (m_extSources.at(i).source.data() != source)
                continue;
            ExtSourceEntry entry = m_extSources.takeAt(i);
            if (entry.queue) {
                disconnect(entry.queue.data(), nullptr, this, nullptr);
                source->releaseDataQueue(entry.queue);
            }
            break;
        }
    }
    // Forgetting the names frees them for other sources, and the source starts from its default
    // names if it is added again.
    m_parameterNames.remove(source->getObjectID());
}

bool KyScriptTrigger::hasExtSource(KySource* source) const
{
    for (const ExtSourceEntry& entry : m_extSources) {
        if (entry.source.data() == source)
            return true;
    }
    return false;
}

// The watched source comes first, then the extra ones in the order they were added. The parameter
// names follow this order, and so do the argument values in getScriptData().
QList<KyReference<KySource>> KyScriptTrigger::getExtSourceList() const
{
    QList<KyReference<KySource>> list;
    if (const KyReference<KySource> source = getSource())
        list.append(source);
    for (const ExtSourceEntry& entry : m_extSources)
        list.append(entry.source);
    return list;
}

QStringList KyScriptTrigger::getSourceParameters(KySource* source)
{
    if (!source)
        return {};
    const quint64 id = source->getObjectID();
    // Names once fixed are kept, so names given by the user or read from the project file win over
    // the defaults of the source.
    const auto cached = m_parameterNames.constFind(id);
    if (cached != m_parameterNames.constEnd())
        return cached.value();
    const QString text = source->getScriptParameters();
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')) || text.size() < 2)
        return {};
    QStringList names = text.mid(1, text.size() - 2).split(QLatin1Char(','));
    // The source asked first keeps its plain names. If two sources both offer "(time,value)", the
    // second one gets "time1" and "value1". The names are unique over all sources because they
    // become parameters of one function.
    for (QString& name : names)
        name = checkSourceParameter(name);
    m_parameterNames.insert(id, names);
    return names;
}

// Returns the name itself if no source uses it, else the name with the first free number behind
// it: with "time" and "time1" taken, "time" becomes "time2". All stored lists are searched,
// including the one of the source being renamed.
QString KyScriptTrigger::checkSourceParameter(const QString& name) const
{
    auto inUse = [this](const QString& candidate) {
        for (const QStringList& list : m_parameterNames) {
            if (list.contains(candidate))
                return true;
        }
        return false;
    };
    if (!inUse(name))
        return name;
    QString candidate;
    for (int suffix = 1; suffix <= MaxNameSuffix; ++suffix) {
        candidate = name + QString::number(suffix);
        if (!inUse(candidate))
            return candidate;
    }
    return candidate;
}

// Renames one parameter and returns the name really stored, which has a number added if the wanted
// one is taken, so a caller has to show the result and not its own input. An empty result means
// that nothing changed: an empty name, a source without stored names, an index out of range or the
// name it already has.
QString KyScriptTrigger::setSourceParameter(KySource* source, int index, const QString& name)
{
    if (name.isEmpty() || !source)
        return QString();
    auto it = m_parameterNames.find(source->getObjectID());
    if (it == m_parameterNames.end() || index < 0 || index >= it.value().size() || it.value().at(index) == name)
        return QString();
    const QString stored = checkSourceParameter(name);
    QStringList names = it.value();
    names[index] = stored;
    m_parameterNames.insert(source->getObjectID(), names);
    return stored;
}

QStringList KyScriptTrigger::resetSourceParametersToDefault(KySource* source)
{
    if (!source)
        return {};
    const auto it = m_parameterNames.constFind(source->getObjectID());
    if (it == m_parameterNames.constEnd() || it.value().isEmpty())
        return {};
    // The old names are removed before the defaults are fetched; otherwise they would be returned
    // from the store again, and would also count as taken.
    m_parameterNames.remove(source->getObjectID());
    return getSourceParameters(source);
}

// Has to run before data is judged, as getScriptData() compares the delivered values with this
// total. In standard mode only the watched source counts. Asking for the counts also fixes the
// names of sources that have none stored yet.
void KyScriptTrigger::calculateParameterCount()
{
    m_totalParameterCount = 0;
    if (m_extendedMode) {
        for (ExtSourceEntry& entry : m_extSources) {
            entry.parameterCount = getSourceParameters(entry.source.data()).size();
            m_totalParameterCount += entry.parameterCount;
        }
    }
    if (const KyReference<KySource> source = getSource()) {
        m_sourceParameterCount = m_extendedMode ? getSourceParameters(source.data()).size()
                                                : (source->getScriptParameters().count(QLatin1Char(',')) + 1);
        m_totalParameterCount += m_sourceParameterCount;
    }
}

void KyScriptTrigger::engageExt()
{
    for (ExtSourceEntry& entry : m_extSources) {
        if (!entry.source)
            continue;
        // Engaging again without a stop in between finds the old queue still held. It is
        // disconnected and given back first, so that each entry has one queue and one connection.
        if (entry.queue) {
            disconnect(entry.queue.data(), nullptr, this, nullptr);
            entry.source->releaseDataQueue(entry.queue);
        }
        entry.queue = KyReference<KyQueue>(entry.source->acquireDataQeue());
        KyQueue* queue = entry.queue.data();
        // Read once and captured by value: whether data of this queue may go to the reset function
        // is settled until the next engage().
        const bool withReset = hasResetCondition();
        connect(
            queue, &KyQueue::dataAvailable, this,
            [this, queue, withReset]() {
                // A report posted before the queue was given back may still
                // arrive: only a queue an entry still holds is touched.
                const ExtSourceEntry* held = entryForQueue(queue);
                if (!held)
                    return;
                drainQueue(held->queue, [this, queue, withReset](KyData* datum) {
                    if (withReset)
                        handleDataWithResetCond(queue, datum);
                    else
                        handleDataExt(queue, datum);
                });
            },
            Qt::QueuedConnection);
    }
}

// Gives back all extra queues and drops the data still held from them. Entries without a queue are
// skipped, so a second call, such as the destructor's after stop(), does no harm. The entries stay
// in the list, and engageExt() can fill them again.
void KyScriptTrigger::releaseExtQueues()
{
    for (ExtSourceEntry& entry : m_extSources) {
        if (!entry.queue)
            continue;
        disconnect(entry.queue.data(), nullptr, this, nullptr);
        if (entry.source)
            entry.source->releaseDataQueue(entry.queue);
        entry.queue.reset();
        entry.lastData.reset();
    }
}

// The pointer leads into m_extSources and is good only until that list changes, so callers look it
// up afresh and do not store it.
KyScriptTrigger::ExtSourceEntry* KyScriptTrigger::entryForQueue(KyQueue* queue)
{
    for (ExtSourceEntry& entry : m_extSources) {
        if (entry.queue.data() == queue)
            return &entry;
    }
    return nullptr;
}

void KyScriptTrigger::handleDataExt(KyQueue* queue, KyData* datum)
{
    ExtSourceEntry* entry = entryForQueue(queue);
    if (!entry)
        return;
    // A fired trigger is not fired again by the extra sources, as evaluate()
    // does not for the watched source.
    if (m_triggered && !m_resetRecordLimitTimer)
        return;
    entry->lastData = datum;
    exectueTriggerFunc();
    if (m_dataComplete && m_synchronizeData)
        resetScriptData();
}

void KyScriptTrigger::handleDataWithResetCond(KyQueue* queue, KyData* datum)
{
    ExtSourceEntry* entry = entryForQueue(queue);
    if (!entry)
        return;
    entry->lastData = datum;
    // One datum goes to one function only: it can fire the trigger or reset it, not both. Unlike
    // in handleDataExt(), a fired trigger keeps taking data here, since the reset condition needs
    // it.
    if (m_triggered)
        exectueTriggerFuncWithResetCondition();
    else
        exectueTriggerFunc();
    if (m_dataComplete && m_synchronizeData)
        resetScriptData();
}

// --- dialogs ----------------------------------------------------------------------

void KyScriptTrigger::openExtConfigurationDialog()
{
    KyExtTriggerConfDialog dialog(this, KySystemUtil::getApplicationTopLevelWindow());
    dialog.setWindowTitle(QStringLiteral("Configure trigger"));
    dialog.setModal(true);
    KyDialogRunner::exec(&dialog);
    // The dialog works on the trigger itself and may have changed its sources and names, so both
    // are announced once it has closed, however it was closed.
    emit propertyChanged(QStringLiteral("parameters"));
    emit propertyChanged(QStringLiteral("source"));
    emit update(this);
}

void KyScriptTrigger::editTrigger()
{
    KyScriptTriggerEditDialog dialog(this, KySystemUtil::getApplicationTopLevelWindow());
    dialog.setWindowTitle(QStringLiteral("Edit trigger"));
    dialog.setModal(true);
    KyDialogRunner::exec(&dialog);
}

// --- persistence ------------------------------------------------------------------

void KyScriptTrigger::load(QDomElement& element)
{
    // The base class loads first: the names of the watched source at the end of this method can be
    // stored only if getSource() finds a source by then.
    KyDataTrigger::load(element);
    m_extendedMode = element.attribute(QStringLiteral("trigger_mode")).toInt() != 0;
    m_init = element.attribute(QStringLiteral("script_init"));
    m_body = element.attribute(QStringLiteral("script_body"));
    m_resetCondition = element.attribute(QStringLiteral("script_reset_condition"));
    m_triggerOnStateChange = element.attribute(QStringLiteral("trigger_on_state_change")).toInt() != 0;
    m_resetRecordLimitTimer = element.attribute(QStringLiteral("reset_record_limit_timer")).toInt() != 0;
    m_synchronizeData =
        element.attribute(QStringLiteral("synchronize_trigger_data"), QStringLiteral("0")).toInt() != 0;

    KyProject* project = getProject();
    for (QDomElement ext = element.firstChildElement(QStringLiteral("ExtTrigger")); !ext.isNull();
         ext = ext.nextSiblingElement(QStringLiteral("ExtTrigger"))) {
        if (!project)
            break;
        const qint64 sourceId = ext.attribute(QStringLiteral("source_id"), QStringLiteral("-1")).toLongLong();
        const qint64 originatorId = ext.attribute(QStringLiteral("originator_id"), QStringLiteral("-1")).toLongLong();
        ExtSourceEntry entry;
        // Without an originator the entry is an ordinary source, found by its id alone. With one
        // it is a slave source, which the project finds from the originator, the parent source,
        // the signal key and the id. An entry that cannot be resolved is skipped and the others
        // are still loaded.
        if (originatorId == -1) {
            const KyReference<KySource> source = project->getSourceMatching(static_cast<quint64>(sourceId));
            if (!source)
                continue;
            entry.source = source;
        } else {
            const KyReference<KyComponent> originator =
                project->getPresenterMatching(static_cast<quint64>(originatorId));
            if (!originator) {
                logMessage(QStringLiteral("ERROR: No valid source_id or originator_id"));
                continue;
            }
            const qint64 parentId =
                ext.attribute(QStringLiteral("parent_source_id"), QStringLiteral("-1")).toLongLong();
            const KyReference<KySource> parent = project->getSourceMatching(static_cast<quint64>(parentId));
            if (!parent) {
                logMessage(QStringLiteral("ERROR: Invalid parent_source_id"));
                continue;
            }
            const QString signalKey = ext.attribute(QStringLiteral("signal_key"));
            const KyReference<KySource> slave =
                project->getSlaveSourceFor(originator.data(), parent.data(), signalKey, sourceId);
            if (!slave)
                continue;
            entry.source = slave;
            entry.originator = originator;
        }
        m_extSources.append(entry);
        const QStringList names =
            ext.attribute(QStringLiteral("parameters")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The names are stored before anything asks for them, so the script texts still match the
        // parameters they were written for. An empty list is not stored, which lets
        // getSourceParameters() take the defaults.
        if (!names.isEmpty())
            m_parameterNames.insert(static_cast<quint64>(sourceId), names);
    }

    if (const KyReference<KySource> source = getSource()) {
        const QStringList names =
            element.attribute(QStringLiteral("parameters")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!names.isEmpty())
            m_parameterNames.insert(source->getObjectID(), names);
    }
}

void KyScriptTrigger::save(QDomDocument& document, QDomElement& element)
{
    KyDataTrigger::save(document, element);
    element.setAttribute(QStringLiteral("trigger_mode"), QString::number(getTriggerMode()));
    element.setAttribute(QStringLiteral("script_init"), m_init);
    element.setAttribute(QStringLiteral("script_body"), m_body);
    element.setAttribute(QStringLiteral("script_reset_condition"), m_resetCondition);
    element.setAttribute(QStringLiteral("trigger_on_state_change"), flagText(m_triggerOnStateChange));
    element.setAttribute(QStringLiteral("reset_record_limit_timer"), flagText(m_resetRecordLimitTimer));
    element.setAttribute(QStringLiteral("synchronize_trigger_data"), flagText(m_synchronizeData));
    // If no names are stored yet, getSourceParameters() fixes the defaults here, so the file holds
    // the names that the generated function uses.
    if (const KyReference<KySource> source = getSource())
        element.setAttribute(QStringLiteral("parameters"), getSourceParameters(source.data()).join(QLatin1Char(',')));
    for (const ExtSourceEntry& entry : qAsConst(m_extSources)) {
        if (!entry.source)
            continue;
        QDomElement ext = document.createElement(QStringLiteral("ExtTrigger"));
        ext.setAttribute(QStringLiteral("source_id"), QString::number(entry.source->getObjectID()));
        // Only a source with an originator gets these attributes; load() takes a missing
        // originator_id as -1 and then looks for an ordinary source.
        if (entry.originator) {
            ext.setAttribute(QStringLiteral("originator_id"), QString::number(entry.originator->getObjectID()));
            if (const KyReference<KySource> parent = entry.source->getParentSource())
                ext.setAttribute(QStringLiteral("parent_source_id"), QString::number(parent->getObjectID()));
            ext.setAttribute(QStringLiteral("signal_key"), entry.source->property("signalKey").toString());
        }
        ext.setAttribute(QStringLiteral("parameters"),
                         getSourceParameters(entry.source.data()).join(QLatin1Char(',')));
        element.appendChild(ext);
    }
}

void KyScriptTrigger::exportDefinition(QDomDocument& document, QDomElement& element)
{
    KyDataTrigger::exportDefinition(document, element);
    // The exported attributes are written with hyphens, while save() uses underscores, so load()
    // does not read them.
    element.setAttribute(QStringLiteral("script-body"), m_body);
    element.setAttribute(QStringLiteral("trigger-on-state-change"), flagText(m_triggerOnStateChange));
    element.setAttribute(QStringLiteral("reset-record-limit-timer"), flagText(m_resetRecordLimitTimer));
}
