#ifndef KYCOMMAND_H
#define KYCOMMAND_H

#include "kylib_global.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

class QAction;
class QDomElement;

// A named user command: label, default shortcut (given by the registering
// code at each start), current shortcut and the actions that carry it.
// Shortcut texts are in QKeySequence::PortableText form.
//
// GUI thread only. Actions are not owned: a destroyed action leaves the list
// by itself.
class KYLIB_EXPORT KyCommand : public KyRefCountingObjBase
{
public:
    KyCommand(const QString& command, const QString& label, const QKeySequence& defaultShortcut);

    QString getCommand() const { return m_command; }
    QString getLabel() const { return m_label; }
    QString getTargetShortcut() const;
    QString getDefaultTargetShortcut() const;
    bool isTargetCustomized() const;

    // Sets the current shortcut and applies it to every action.
    void setTargetShortcut(const QKeySequence& shortcut);
    void resetTargetShortcut();

    // Applies the current shortcut to action and appends it.
    void addAction(QAction* action);
    // Replaces every listed action by action.
    void setAction(QAction* action);
    // Activates every action in list order.
    void trigger();

    // Reads the current shortcut from the attribute "target_shortcut" (a
    // missing attribute gives no shortcut) and applies it to every action.
    void load(const QDomElement& element);
    // Writes the attributes "command", "label" and "target_shortcut".
    void save(QDomElement& element) const;

protected:
    ~KyCommand() override;

private:
    struct ActionEntry;
    void applyShortcut();
    void detachAll();

    QString m_command;
    QString m_label;
    QKeySequence m_targetShortcut;
    QKeySequence m_defaultTargetShortcut;
    QList<ActionEntry*> m_actions;
};

#endif // KYCOMMAND_H
