#ifndef KYSCRIPTTRIGGER_H
#define KYSCRIPTTRIGGER_H

#include "kylib_global.h"
#include "kydata.h"
#include "kydatatrigger.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtScript/QScriptValue>

class KyData;
class KyExtTriggerConfDialog;
class KyQueue;
class QAction;

// The expression trigger (type "script-trigger", "Expression trigger"): the
// user writes the body of a JavaScript function over the fields of the
// watched source's data, and the trigger fires its action when the function
// returns a true value. For "Log event" and "Set bookmark" a second function,
// the reset condition, re-arms it (by default the negated condition).
//
// At every engage both functions are generated as globals of the project's
// script engine:
//     function Trigger<id>(params) { body }
//     function ResetTrigger<id>(params) { reset condition }
// and called once per datum in the GUI thread (KyDataTrigger's cycles).
//
// Level mode fires on a true result; edge mode (triggerOnStateChange) only on
// a true result after a false one since the last firing or reset. With
// "Reset record timer" a repeated edge while triggered restarts the project's
// record-time limit instead of firing again.
//
// Extended mode (triggerMode 1): the functions see the trigger object and
// the newest datum of the watched source and of every extra source, each
// source's fields under names unique across the trigger, e.g.
// (trigger,time,value,time1,value1). With synchronisation on, every run needs
// a new datum from each source.
//
// Script errors never leave the trigger: they are logged, the engine's
// exception is cleared and, for a running function, the trigger stops.
// The functions run through the engine's callFunction, so that Stop,
// closing the project or a restart of the engine ends one that runs on (the
// datum then counts for nothing).
//
// While the project's scripts are off (KyProject::areScriptsAllowed) an
// engage evaluates nothing, not even the init script: the trigger holds no
// functions and never fires.
class KYLIB_EXPORT KyScriptTrigger : public KyDataTrigger
{
    Q_OBJECT
    Q_PROPERTY(int triggerMode READ getTriggerMode WRITE setTriggerMode)
    Q_PROPERTY(bool sourceVisible READ getSourceVisible)
    Q_PROPERTY(bool configurationVisible READ isExtendedMode)
    Q_PROPERTY(QStringList triggerModeList READ getTriggerModeList)
    Q_PROPERTY(QString parameters READ getParameters)
    Q_PROPERTY(QString body READ getBody WRITE setBody)
    Q_PROPERTY(bool bodyVisible READ getSourceVisible)
    Q_PROPERTY(QString resetCondition READ getResetCondition WRITE setResetCondition)
    Q_PROPERTY(bool resetConditionVisible READ isResetConditionVisible)
    Q_PROPERTY(bool triggerOnStateChange READ getTriggerOnStateChange WRITE setTriggerOnStateChange)
    Q_PROPERTY(bool resetRecordLimitTimer READ getResetRecordLimitTimer WRITE setResetRecordLimitTimer)
    Q_PROPERTY(bool resetRecordLimitTimerVisible READ getTriggerOnStateChange)
    Q_PROPERTY(bool editTriggerVisible READ isExtendedMode)
public:
    // One extra source of the extended mode.
    struct ExtSourceEntry
    {
        KyReference<KySource> source;
        // The presenter the slave source was made for; null for an ordinary source.
        KyReference<KyComponent> originator;
        // Listener queue while engaged, else null.
        KyReference<KyQueue> queue;
        // Newest datum since the last clearing.
        KyReference<KyData> lastData;
        int parameterCount = 0;
    };

    // source may be null (a trigger read from the project file).
    KyScriptTrigger(KyProject* project, KySource* source);

    void stop() override;
    void reset() override;
    bool isTriggered() override { return m_triggered; }
    void load(QDomElement& element) override;
    void save(QDomDocument& document, QDomElement& element) override;
    KyTriggerDescriptor* getTriggerDescriptor() override;
    void exportDefinition(QDomDocument& document, QDomElement& element) override;
    QList<QAction*> actions(QWidget* parent) override;

    // "<source display text> -> <name>", the name being the nickname or
    // "Trigger #<display index + 1>", followed by " (Triggered)" or
    // " (Triggered <count>)" while triggered and enabled; without source
    // "Unknown -> Trigger<id>".
    const QString getObjectText() override;
    QIcon getIcon() override;

    int getTriggerMode() const { return m_extendedMode ? 1 : 0; }
    void setTriggerMode(int mode);
    bool isExtendedMode() const { return m_extendedMode; }
    bool getSourceVisible() const { return !m_extendedMode; }
    QStringList getTriggerModeList() const;
    bool isResetConditionVisible() const { return !m_extendedMode && hasResetCondition(); }

    // Parameter text of the generated functions: the watched source's own
    // text in standard mode ("()" without source); in extended mode
    // "(trigger," + every source's names + ")".
    QString getParameters();

    // The setters store the text and, while the project is Armed or
    // Recording, generate the functions again at once.
    const QString& getInit() const { return m_init; }
    void setInit(const QString& script);
    const QString& getBody() const { return m_body; }
    void setBody(const QString& body);
    QString getResetCondition() const { return m_resetCondition; }
    void setResetCondition(const QString& condition);

    bool getTriggerOnStateChange() const { return m_triggerOnStateChange; }
    void setTriggerOnStateChange(bool on);
    bool getResetRecordLimitTimer() const { return m_resetRecordLimitTimer; }
    void setResetRecordLimitTimer(bool on) { m_resetRecordLimitTimer = on; }
    int getFireCount() const { return m_fireCount; }

    // Extended mode sources. addExtSource makes a source the watched one
    // when there is none; refuses (false) one already taken.
    bool addExtSource(KySource* source);
    void removeExtSource(KySource* source);
    bool hasExtSource(KySource* source) const;
    // The watched source (when present) followed by the extra sources.
    QList<KyReference<KySource>> getExtSourceList() const;

    // Opens the modal dialogs over the application's top-level window.
    void openExtConfigurationDialog();
    void editTrigger();

protected:
    ~KyScriptTrigger() override;

    // Takes the originator of a watched slave source from the project.
    void setupSource() override;
    void actionIDChanged(int actionId) override;
    void evaluate(KyData* datum) override;
    void evaluateResetCondition(KyData* datum) override;
    void engage() override;
    bool holdsQueue(KyQueue* queue) const override;

private:
    friend class KyExtTriggerConfDialog;

    // Parameter names per source (object id), unique across the trigger.
    QStringList getSourceParameters(KySource* source);
    QString checkSourceParameter(const QString& name) const;
    QString setSourceParameter(KySource* source, int index, const QString& name);
    QStringList resetSourceParametersToDefault(KySource* source);

    void calculateParameterCount();
    void engageExt();
    void releaseExtQueues();
    void handleDataExt(KyQueue* queue, KyData* datum);
    void handleDataWithResetCond(KyQueue* queue, KyData* datum);
    ExtSourceEntry* entryForQueue(KyQueue* queue);
    void setupExtSourceEntry(ExtSourceEntry& entry, KySource* source);
    QScriptValue toScriptValue(KySource* source, KyData* datum);

    void resetScriptData();
    QScriptValue getScriptData();
    void exectueTriggerFunc();
    void exectueTriggerFuncWithResetCondition();
    // Restarts the project's record-time limit while Recording with a limit.
    void resetRecordLimitTimer();
    // Logs the engine's uncaught exception with format (two args: line, text)
    // and clears it; false when there was none.
    bool handleException(const QString& format);
    void reengageIfRunning();

    QString m_init;
    QString m_body;
    QString m_resetCondition;
    QScriptValue m_triggerFunction;
    QScriptValue m_resetFunction;
    // The functions' names in the engine's log line of an end (from engage).
    QString m_conditionScriptName;
    QString m_resetScriptName;
    bool m_triggered = false;
    bool m_triggerOnStateChange = false;
    bool m_edgeArmed = false;
    bool m_resetRecordLimitTimer = false;
    int m_fireCount = 0;
    KyReference<KyData> m_lastData;
    int m_sourceParameterCount = 0;
    bool m_extendedMode = false;
    QList<ExtSourceEntry> m_extSources;
    QMap<quint64, QStringList> m_parameterNames;
    QAction* m_extConfigurationAction = nullptr; // Qt child
    QAction* m_editTriggerAction = nullptr;      // Qt child
    int m_totalParameterCount = 0;
    bool m_dataComplete = false;
    bool m_synchronizeData = true;
    QScriptValue m_triggerObject;
};

#endif // KYSCRIPTTRIGGER_H
