#include "kytrigger.h"

#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysource.h"
#include "kytriggerdescriptor.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

constexpr int TriggerMarkerCount = 10;

} // namespace

KyTrigger::KyTrigger(KyProject* project, KySource* source)
    : m_project(project)
    , m_source(source)
    , m_disableAction(nullptr)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("nickName"),
                                         QStringLiteral("Nickname")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("disabled"),
                                         QStringLiteral("Disable")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("actionDelay"),
                                         QStringLiteral("Action delay(ms)"), 0, 1000000, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("source"),
                                         QStringLiteral("Source")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("action"),
                                         QStringLiteral("Action")));
    // Shown while markerVisible reads true (action "Log event").
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("marker"),
                                         QStringLiteral("Use marker")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment")));

    if (m_project) {
        connect(m_project, &KyProject::componentRemoved, this, &KyTrigger::onComponentRemoved);
        connect(m_project, &KyProject::newSourceAdded, this, &KyTrigger::onSourceAdded);
    }
    connect(this, &KyComponent::deleteComponent, this, &KyTrigger::onDeleteMe);
    setupDisplayTextChangedSignal();

    m_disableAction = new QAction(QStringLiteral("Disable"), this);
    m_disableAction->setCheckable(true);
    connect(m_disableAction, &QAction::toggled, this, &KyTrigger::setDisabled);
}

KyTrigger::~KyTrigger() = default;

void KyTrigger::stop()
{
    if (m_actionDelayTimer)
        m_actionDelayTimer->stop();
}

void KyTrigger::load(QDomElement& element)
{
    setObjectID(readObjectIdAttribute(element, QStringLiteral("object_id")));
    setNickName(element.attribute(QStringLiteral("nickname")));
    setActionDelay(element.attribute(QStringLiteral("action_delay_in_ms"), QStringLiteral("0")).toInt());

    bool ok = false;
    const int marker = element.attribute(QStringLiteral("marker_index"), QStringLiteral("0")).toInt(&ok);
    if (ok)
        setMarkerIndex(marker);

    const int actionId =
        element.attribute(QStringLiteral("action_id"), QString::number(m_actionId)).toInt(&ok);
    if (ok)
        setActionID(actionId);

    setDisabled(element.attribute(QStringLiteral("disabled")).toInt() != 0);

    const QString name = element.attribute(QStringLiteral("object_name"));
    if (!name.isEmpty())
        setObjectName(name);

    const qint64 sourceId = element.attribute(QStringLiteral("source_id"), QStringLiteral("-1")).toLongLong();
    const qint64 originatorId = element.attribute(QStringLiteral("originator_id"), QStringLiteral("-1")).toLongLong();

    if (!m_project) {
        // Nothing to look the source up in: the trigger stays without one.
        if (sourceId != -1 || originatorId != -1)
            logMessage(QStringLiteral("ERROR: trigger loaded without a project, its source is not connected"));
    } else if (originatorId != -1) {
        // The watched source is a slave source made for a presenter.
        KyReference<KyComponent> originator = m_project->getPresenterMatching(static_cast<quint64>(originatorId));
        if (!originator) {
            logMessage(QStringLiteral("ERROR: No valid source_id or originator_id"));
            return;
        }
        const qint64 parentId =
            element.attribute(QStringLiteral("parent_source_id"), QStringLiteral("-1")).toLongLong();
        KyReference<KySource> parent = m_project->getSourceMatching(static_cast<quint64>(parentId));
        if (!parent) {
            logMessage(QStringLiteral("ERROR: Invalid parent_source_id"));
            return;
        }
        const QString signalKey = element.attribute(QStringLiteral("signal_key"));
        m_source = m_project->getSlaveSourceFor(originator.data(), parent.data(), signalKey, sourceId);
        m_originator = originator;
    } else {
        m_source = m_project->getSourceMatching(static_cast<quint64>(sourceId));
    }

    setCommentText(element.attribute(QStringLiteral("comment_text")));
}

void KyTrigger::save(QDomDocument& document, QDomElement& element)
{
    Q_UNUSED(document)
    KyTriggerDescriptor* descriptor = getTriggerDescriptor();
    element.setAttribute(QStringLiteral("type"), descriptor ? descriptor->getName() : QString());
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("nickname"), m_nickName);
    element.setAttribute(QStringLiteral("action_delay_in_ms"), QString::number(getActionDelay()));
    element.setAttribute(QStringLiteral("marker_index"), QString::number(m_markerIndex));
    element.setAttribute(QStringLiteral("action_id"), QString::number(m_actionId));
    element.setAttribute(QStringLiteral("disabled"), isDisabled() ? QStringLiteral("1") : QStringLiteral("0"));
    if (!objectName().isEmpty())
        element.setAttribute(QStringLiteral("object_name"), objectName());
    if (m_source)
        element.setAttribute(QStringLiteral("source_id"), QString::number(m_source->getObjectID()));
    if (m_originator && m_source) {
        element.setAttribute(QStringLiteral("originator_id"), QString::number(m_originator->getObjectID()));
        const KyReference<KySource> parent = m_source->getParentSource();
        if (parent)
            element.setAttribute(QStringLiteral("parent_source_id"), QString::number(parent->getObjectID()));
        element.setAttribute(QStringLiteral("signal_key"), m_source->property("signalKey").toString());
    }
    element.setAttribute(QStringLiteral("comment_text"), m_commentText);
}

void KyTrigger::exportDefinition(QDomDocument& document, QDomElement& element)
{
    KyTriggerDescriptor* descriptor = getTriggerDescriptor();
    element.setAttribute(QStringLiteral("object-name"), objectName());
    element.setAttribute(QStringLiteral("nick-name"), m_nickName);
    element.setAttribute(QStringLiteral("type"), descriptor ? descriptor->getName() : QString());
    element.setAttribute(QStringLiteral("type-description"), descriptor ? descriptor->getDescription() : QString());
    element.setAttribute(QStringLiteral("action"), QString::number(m_actionId));
    element.setAttribute(QStringLiteral("action-delay"), QString::number(getActionDelay()));
    if (m_source) {
        QDomElement sourceDef = document.createElement(QStringLiteral("SourceDef"));
        m_source->exportSourceDefinition(document, sourceDef);
        element.appendChild(sourceDef);
    }
}

QList<QAction*> KyTrigger::actions(QWidget* parent)
{
    QList<QAction*> list = KyComponent::actions(parent);
    list.append(m_disableAction);
    return list;
}

void KyTrigger::setNickName(const QString& nickName)
{
    const QString trimmed = nickName.trimmed();
    if (trimmed == m_nickName)
        return;
    m_nickName = trimmed;
    emit propertyChanged(QStringLiteral("nickName"));
    emit nickNameChanged();
    emit update(this);
}

bool KyTrigger::isDisabled() const
{
    return m_disableAction && m_disableAction->isChecked();
}

void KyTrigger::setDisabled(bool disabled)
{
    if (m_disableAction && m_disableAction->isChecked() != disabled) {
        // This slot is the action's toggled() receiver: set it silently.
        const QSignalBlocker blocker(m_disableAction);
        m_disableAction->setChecked(disabled);
    }
    stop();
    emit propertyChanged(QStringLiteral("disabled"));
    emit update(this);
}

int KyTrigger::getActionDelay() const
{
    return m_actionDelayTimer ? m_actionDelayTimer->interval() : 0;
}

void KyTrigger::setActionDelay(int delayInMs)
{
    // A negative delay (a damaged project file) would keep the timer from
    // ever firing and so lose the action: it counts as no delay.
    if (delayInMs <= 0) {
        delete m_actionDelayTimer;
        m_actionDelayTimer = nullptr;
        return;
    }
    if (!m_actionDelayTimer) {
        m_actionDelayTimer = new QTimer(this);
        m_actionDelayTimer->setSingleShot(true);
        connect(m_actionDelayTimer, &QTimer::timeout, this, &KyTrigger::onActionDelayTimeout);
    }
    m_actionDelayTimer->setInterval(delayInMs);
}

void KyTrigger::setActionID(int actionId)
{
    if (actionId == m_actionId)
        return;
    m_actionId = actionId;
    // The marker row is shown only for "Log event".
    emit propertyChanged(QStringLiteral("marker"));
    actionIDChanged(actionId);
}

QStringList KyTrigger::getActionList() const
{
    return m_project ? m_project->getTriggerActionTextList() : QStringList();
}

bool KyTrigger::hasResetCondition() const
{
    return m_actionId == KyProject::LogEvent || m_actionId == KyProject::SetBookmark;
}

void KyTrigger::setMarkerIndex(int index)
{
    if (index >= 0 && index < TriggerMarkerCount)
        m_markerIndex = index;
}

QStringList KyTrigger::getMarkerList() const
{
    QStringList list;
    for (int i = 0; i < TriggerMarkerCount; ++i)
        list.append(QStringLiteral("marker%1").arg(i));
    return list;
}

QString KyTrigger::getMarkerID() const
{
    return QStringLiteral("marker%1").arg(m_markerIndex);
}

bool KyTrigger::isMarkerVisible() const
{
    return m_actionId == KyProject::LogEvent;
}

void KyTrigger::setCommentText(const QString& text)
{
    if (text == m_commentText)
        return;
    m_commentText = text;
    emit propertyChanged(QStringLiteral("commentText"));
    emit commentTextChanged();
}

void KyTrigger::setDisplayIndex(int index)
{
    m_displayIndex = index;
    emit update(this);
}

KyReference<KySource> KyTrigger::getSource() const
{
    return m_source;
}

void KyTrigger::setSource(KySource* source)
{
    m_source = source;
}

void KyTrigger::removeSource()
{
    m_source.reset();
}

KyComponent* KyTrigger::getOriginator() const
{
    return m_originator.data();
}

void KyTrigger::setOriginator(KyComponent* originator)
{
    m_originator = originator;
}

QStringList KyTrigger::getSourceList() const
{
    QStringList texts;
    if (!m_project)
        return texts;
    const auto sources = m_project->getSourceList();
    for (const auto& source : sources)
        texts.append(source->getObjectText());
    return texts;
}

int KyTrigger::getSourceIndex() const
{
    if (!m_project || !m_source)
        return -1;
    const auto sources = m_project->getSourceList();
    for (int i = 0; i < sources.size(); ++i) {
        if (sources.at(i) == m_source)
            return i;
    }
    return -1;
}

void KyTrigger::setSourceIndex(int index)
{
    if (!m_project)
        return;
    const auto sources = m_project->getSourceList();
    if (index < 0 || index >= sources.size())
        return;
    if (m_source)
        disconnect(m_source.data(), nullptr, this, nullptr);
    m_source = sources.at(index);
    // Hooks the display texts again, the previous source's among them.
    setupDisplayTextChangedSignal();
    setupSource();
    emit update(this);
}

void KyTrigger::reconnectSlaveSource()
{
    if (!m_project || !m_originator || !m_source || !m_originator->inherits("KyPresenter")
        || !m_source->inherits("KySlaveSource"))
        return;
    const quint64 slaveId = m_source->getObjectID();
    disconnect(m_source.data(), nullptr, this, nullptr);
    const QString signalKey = m_source->property("signalKey").toString();
    const KyReference<KySource> parent = m_source->getParentSource();
    KyReference<KySource> slave =
        m_project->getSlaveSourceFor(m_originator.data(), parent.data(), signalKey, static_cast<qint64>(slaveId));
    if (slave)
        m_source = slave;
    setupDisplayTextChangedSignal();
}

void KyTrigger::onComponentRemoved(KyComponent* component)
{
    if (!component)
        return;
    if (component->inherits("KySource")) {
        setupDisplayTextChangedSignal();
        emit propertyChanged(QStringLiteral("source"));
    }
    // The watched source is gone: ask to be deleted too.
    if (m_source && component == m_source.data())
        emit deleteComponent(this);
}

void KyTrigger::onDeleteMe(KyComponent* component)
{
    if (component == this && m_source && m_project)
        m_project->detachTrigger(this);
}

void KyTrigger::onSourceAdded(KySource* source)
{
    Q_UNUSED(source)
    setupDisplayTextChangedSignal();
    emit propertyChanged(QStringLiteral("source"));
}

void KyTrigger::onSourceDisplayTextChanged()
{
    emit propertyChanged(QStringLiteral("source"));
    emit update(this);
}

void KyTrigger::onActionDelayTimeout()
{
    // The action current now, not at the firing.
    emit triggered(m_actionId);
}

void KyTrigger::actionIDChanged(int actionId)
{
    Q_UNUSED(actionId)
}

void KyTrigger::dispatchTrigger(const QString& reason)
{
    m_triggerReason = reason;
    if (m_actionDelayTimer) {
        // A firing during the delay restarts it: one action per burst.
        m_actionDelayTimer->start();
        return;
    }
    emit triggered(m_actionId);
}

void KyTrigger::setupDisplayTextChangedSignal()
{
    if (!m_project)
        return;
    const auto sources = m_project->getSourceList();
    for (const auto& source : sources) {
        connect(source.data(), &KySource::displayTextChanged, this, &KyTrigger::onSourceDisplayTextChanged,
                Qt::UniqueConnection);
    }
}
