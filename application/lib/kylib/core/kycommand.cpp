#include "kycommand.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAction>
#include <QtXml/QDomElement>

// One attached action and the connection that forgets it when it is
// destroyed; the connection is ours alone, so detaching never touches other
// connections to the action's destroyed() signal.
struct KyCommand::ActionEntry
{
    QAction* action;
    QMetaObject::Connection connection;
};

KyCommand::KyCommand(const QString& command, const QString& label, const QKeySequence& defaultShortcut)
    : m_command(command), m_label(label), m_targetShortcut(defaultShortcut), m_defaultTargetShortcut(defaultShortcut)
{
}

KyCommand::~KyCommand()
{
    // Actions may outlive the command: their destroyed() must not reach it.
    detachAll();
}

QString KyCommand::getTargetShortcut() const
{
    return m_targetShortcut.toString(QKeySequence::PortableText);
}

QString KyCommand::getDefaultTargetShortcut() const
{
    return m_defaultTargetShortcut.toString(QKeySequence::PortableText);
}

bool KyCommand::isTargetCustomized() const
{
    return m_targetShortcut != m_defaultTargetShortcut;
}

void KyCommand::applyShortcut()
{
    for (ActionEntry* entry : qAsConst(m_actions))
        entry->action->setShortcut(m_targetShortcut);
}

void KyCommand::setTargetShortcut(const QKeySequence& shortcut)
{
    m_targetShortcut = shortcut;
    applyShortcut();
}

void KyCommand::resetTargetShortcut()
{
    setTargetShortcut(m_defaultTargetShortcut);
}

void KyCommand::addAction(QAction* action)
{
    if (!action)
        return;
    action->setShortcut(m_targetShortcut);
    auto* entry = new ActionEntry{action, QMetaObject::Connection()};
    entry->connection = QObject::connect(
        action, &QObject::destroyed, action,
        [this, action]() {
            for (int i = 0; i < m_actions.size(); ++i) {
                if (m_actions.at(i)->action == action) {
                    delete m_actions.takeAt(i);
                    return;
                }
            }
        },
        Qt::DirectConnection);
    m_actions.append(entry);
}

void KyCommand::detachAll()
{
    for (ActionEntry* entry : qAsConst(m_actions)) {
        QObject::disconnect(entry->connection);
        delete entry;
    }
    m_actions.clear();
}

void KyCommand::setAction(QAction* action)
{
    detachAll();
    addAction(action);
}

void KyCommand::trigger()
{
    // A triggered slot may destroy actions or change this list.
    QList<QPointer<QAction>> actions;
    actions.reserve(m_actions.size());
    for (ActionEntry* entry : qAsConst(m_actions))
        actions.append(entry->action);
    for (const QPointer<QAction>& action : qAsConst(actions)) {
        if (action)
            action->activate(QAction::Trigger);
    }
}

void KyCommand::load(const QDomElement& element)
{
    setTargetShortcut(QKeySequence::fromString(element.attribute(QStringLiteral("target_shortcut")),
                                               QKeySequence::PortableText));
}

void KyCommand::save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("command"), m_command);
    element.setAttribute(QStringLiteral("label"), m_label);
    element.setAttribute(QStringLiteral("target_shortcut"), getTargetShortcut());
}
