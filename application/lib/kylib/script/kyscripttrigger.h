#ifndef KYSCRIPTTRIGGER_H
#define KYSCRIPTTRIGGER_H

#include "kylib_global.h"
#include "kytrigger.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtXml/QDomElement>

// The expression trigger (type "script-trigger"): the user writes the body
// of a JavaScript function over the fields of the watched source's data
// ("Expression") and, for the repeatable actions, a reset condition.
//
// This class keeps the trigger's expressions and settings, shows them as
// properties and reads and writes them in the project file; it does not
// evaluate them: started, it logs that it cannot fire, and it never fires.
// Project-file content it does not interpret (extended-mode sources and
// parameter names) is written back unchanged.
class KYLIB_EXPORT KyScriptTrigger : public KyTrigger
{
    Q_OBJECT
    // Parameter list of the trigger function, e.g. "(time,value)".
    Q_PROPERTY(QString parameters READ getParameters)
    Q_PROPERTY(QString body READ getBody WRITE setBody)
    Q_PROPERTY(QString resetCondition READ getResetCondition WRITE setResetCondition)
    Q_PROPERTY(bool resetConditionVisible READ hasResetCondition)
public:
    // source may be null (a trigger read from the project file).
    KyScriptTrigger(KyProject* project, KySource* source);

    void start() override;
    void reset() override;
    bool isTriggered() override { return false; }
    void load(QDomElement& element) override;
    void save(QDomDocument& document, QDomElement& element) override;
    KyTriggerDescriptor* getTriggerDescriptor() override;

    // "<source display text> -> <name>", the name being the nickname or
    // "Trigger #<display index + 1>"; without source "Unknown -> Trigger<id>".
    const QString getObjectText() override;
    QIcon getIcon() override;

    QString getParameters() const;
    QString getInit() const { return m_init; }
    void setInit(const QString& script) { m_init = script; }
    QString getBody() const { return m_body; }
    void setBody(const QString& body) { m_body = body; }
    // Body of the function that re-arms a fired "Log event" or
    // "Set bookmark" trigger.
    QString getResetCondition() const { return m_resetCondition; }
    void setResetCondition(const QString& condition) { m_resetCondition = condition; }

protected:
    ~KyScriptTrigger() override;

    // Takes the originator of a watched slave source from the project.
    void setupSource() override;
    void actionIDChanged(int actionId) override;

private:
    QString m_init;
    QString m_body;
    QString m_resetCondition;
    int m_triggerMode = 0;
    bool m_triggerOnStateChange = false;
    bool m_resetRecordLimitTimer = false;
    bool m_synchronizeData = true;
    // Kept verbatim from the project file.
    QString m_storedParameters;
    QList<QDomElement> m_extTriggerElements;
};

#endif // KYSCRIPTTRIGGER_H
