#ifndef KYTRIGGER_H
#define KYTRIGGER_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class KyProject;
class KySource;
class KyTriggerDescriptor;
class KyTriggerFactory;
class QAction;
class QDomDocument;
class QDomElement;
class QTimer;

// Base of every trigger kind: a project component that watches one source
// and, when its condition is met, asks the project for one action
// (KyProject::TriggerAction) by emitting triggered(action_id), after an
// optional action delay.
//
// Holds what every trigger has: nickname, disable switch, action, action
// delay, marker, comment, the watched source and, for a slave source, the
// component it was made for (the originator). These are Qt properties with
// one property descriptor each. Derived classes evaluate the condition and
// call dispatchTrigger() when it fires.
//
// Made by KyTriggerFactory through the kind's KyTriggerDescriptor and owned by
// the project, which starts, stops and resets it. GUI thread only.
class KYLIB_EXPORT KyTrigger : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(QString nickName READ getNickName WRITE setNickName)
    Q_PROPERTY(bool disabled READ isDisabled WRITE setDisabled)
    Q_PROPERTY(int actionDelay READ getActionDelay WRITE setActionDelay)
    Q_PROPERTY(int source READ getSourceIndex WRITE setSourceIndex)
    Q_PROPERTY(QStringList sourceList READ getSourceList)
    Q_PROPERTY(int action READ getActionID WRITE setActionID)
    Q_PROPERTY(QStringList actionList READ getActionList)
    Q_PROPERTY(int marker READ getMarkerIndex WRITE setMarkerIndex)
    Q_PROPERTY(QStringList markerList READ getMarkerList)
    Q_PROPERTY(bool markerVisible READ isMarkerVisible)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText)
public:
    // source may be null.
    KyTrigger(KyProject* project, KySource* source);

    // Arms the trigger.
    Q_INVOKABLE virtual void start() = 0;
    // Disarms the trigger; drops a pending delayed action.
    Q_INVOKABLE virtual void stop();
    // Clears the fired state.
    Q_INVOKABLE virtual void reset() = 0;
    // Whether the condition fired and was not reset.
    virtual bool isTriggered() = 0;
    // Reads the common attributes of the trigger's project-file element.
    // Derived kinds call this first. Does not call setupSource().
    virtual void load(QDomElement& element);
    // Writes the common attributes (type, ids, settings, source relation).
    virtual void save(QDomDocument& document, QDomElement& element);
    virtual KyTriggerDescriptor* getTriggerDescriptor() = 0;
    // Definition sent to a synchronised device: names, type, action, delay
    // and, with a source, a "SourceDef" child filled by the source.
    virtual void exportDefinition(QDomDocument& document, QDomElement& element);

    // The component actions followed by the checkable "Disable" action.
    QList<QAction*> actions(QWidget* parent) override;

    QString getNickName() const { return m_nickName; }
    // Stores the trimmed text.
    void setNickName(const QString& nickName);

    bool isDisabled() const;

    // Action delay in ms; 0 fires at once.
    int getActionDelay() const;
    void setActionDelay(int delayInMs);

    // A KyProject::TriggerAction value.
    int getActionID() const { return m_actionId; }
    void setActionID(int actionId);
    QStringList getActionList() const;
    // True for the repeatable actions "Log event" and "Set bookmark".
    bool hasResetCondition() const;

    // Marker 0 .. 9 used by "Log event"; other values are ignored.
    int getMarkerIndex() const { return m_markerIndex; }
    void setMarkerIndex(int index);
    QStringList getMarkerList() const;
    // "marker" followed by the marker index.
    QString getMarkerID() const;
    bool isMarkerVisible() const;

    QString getCommentText() const { return m_commentText; }
    void setCommentText(const QString& text);

    // Position in the project's trigger list, set by the project; -1 before.
    int getDisplayIndex() const { return m_displayIndex; }
    void setDisplayIndex(int index);

    KyReference<KySource> getSource() const;
    void setSource(KySource* source);
    // Lets go of the watched source.
    void removeSource();
    // The component the watched slave source was made for; null otherwise.
    KyComponent* getOriginator() const;
    void setOriginator(KyComponent* originator);
    KyProject* getProject() const { return m_project; }

    // Object texts of the project's sources, in project order.
    QStringList getSourceList() const;
    // Position of the watched source in getSourceList(); -1 when absent.
    int getSourceIndex() const;
    // Watches the source at that position of the project's source list and
    // calls setupSource(); an index outside the list keeps the source.
    void setSourceIndex(int index);

    // Why the trigger fired last; the project adds it to its record reason.
    QString getTriggerReason() const { return m_triggerReason; }

    // Called by the project when the parent of the watched slave source
    // changed: asks the project for the current slave source of the
    // originator and watches it.
    void reconnectSlaveSource();

signals:
    void triggered(int action_id);
    void nickNameChanged();
    void commentTextChanged();

public slots:
    // Checks or unchecks "Disable" and always stops the trigger: enabling
    // does not start it, the project does when it arms.
    void setDisabled(bool disabled);
    void onComponentRemoved(KyComponent* component);
    void onDeleteMe(KyComponent* component);
    void onSourceAdded(KySource* source);
    void onSourceDisplayTextChanged();
    void onActionDelayTimeout();

protected:
    ~KyTrigger() override;

    // Finishes the set-up for a source the trigger was just created for;
    // called once by KyTriggerFactory::create and by setSourceIndex().
    virtual void setupSource() = 0;
    // Called when the action changed; does nothing by default.
    virtual void actionIDChanged(int actionId);

    void setTriggerReason(const QString& reason) { m_triggerReason = reason; }
    // The condition fired: stores the reason and emits triggered(action id)
    // at once, or when the action delay has passed since the last firing.
    void dispatchTrigger(const QString& reason);

private:
    friend class KyTriggerFactory;

    // Connects displayTextChanged() of every project source (unique).
    void setupDisplayTextChangedSignal();

    KyReference<KyComponent> m_originator;
    KyProject* m_project; // not owned; owns the trigger
    KyReference<KySource> m_source;
    QAction* m_disableAction; // Qt child
    int m_actionId = 0;
    QString m_nickName;
    int m_displayIndex = -1;
    int m_markerIndex = 0;
    QString m_commentText;
    QTimer* m_actionDelayTimer = nullptr; // Qt child; only while the delay is not 0
    QString m_triggerReason;
};

#endif // KYTRIGGER_H
