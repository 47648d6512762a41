#include "kyconsolewidget.h"

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyglobalsettings.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <memory>

KyConsoleWidget::KyConsoleWidget(QWidget* parent) : QTextEdit(parent)
{
    document()->setMaximumBlockCount(MaxLines);
    m_clearAction = new QAction(QStringLiteral("Clear"), this);
    m_clearAction->setShortcutContext(Qt::ApplicationShortcut);
    addAction(m_clearAction);
    connect(m_clearAction, &QAction::triggered, this, &QTextEdit::clear);
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance()) {
        if (const KyReference<KyCommand> command =
                settings->getCommandMap()->getCommand(QStringLiteral("Application.ClearConsole")))
            command->setAction(m_clearAction);
    }
}

KyConsoleWidget::~KyConsoleWidget() = default;

void KyConsoleWidget::appendLine(const QString& line)
{
    append(line);
}

void KyConsoleWidget::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addAction(m_clearAction);
    menu->exec(event->globalPos());
}
