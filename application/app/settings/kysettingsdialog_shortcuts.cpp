// The Keyboard tab of the settings dialog: every command of the command map
// with its key sequence, edited by pressing keys in the key field. Edits go
// to the command at once, so bound actions follow while the dialog is open;
// Cancel puts back every command's sequence of the dialog's opening.
// GUI thread.

#include "kysettingsdialog.h"

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyfilterlineedit.h"
#include "kyglobalsettings.h"
#include "kytreewidgetcolumnstretcher.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Each command item keeps its command's full id here: an id may hold
// further "." after the group.
constexpr int CommandIdRole = Qt::UserRole;
constexpr int MaxKeys = 4;

QKeySequence sequenceOf(KyCommand* command)
{
    return QKeySequence::fromString(command->getTargetShortcut(), QKeySequence::PortableText);
}

} // namespace

void KySettingsDialog::setUpShortcutEditor()
{
    new KyTreeWidgetColumnStretcher(commandList, 2);
    keyboardSequenceEdit->setSideButtonVisible(KyFancyLineEdit::Right, true);
    keyboardSequenceEdit->installEventFilter(this);
    keyboardSequenceEdit->setEnabled(false);

    QFont groupFont = commandList->font();
    groupFont.setWeight(75);
    for (const KyReference<KyCommand>& command : m_settings->getCommandMap()->getCommandList()) {
        const QString id = command->getCommand();
        m_shortcutsAtOpening.insert(id, command->getTargetShortcut());
        // Group: up to the first "."; name: the rest.
        const int dot = id.indexOf(QLatin1Char('.'));
        const QString group = dot < 0 ? id : id.left(dot);
        const QString name = dot < 0 ? QString() : id.mid(dot + 1);
        QTreeWidgetItem* groupItem = nullptr;
        for (int i = 0; i < commandList->topLevelItemCount() && !groupItem; ++i)
            if (commandList->topLevelItem(i)->text(0) == group)
                groupItem = commandList->topLevelItem(i);
        if (!groupItem) {
            groupItem = new QTreeWidgetItem(commandList, QStringList{group});
            groupItem->setFont(0, groupFont);
        }
        auto* item = new QTreeWidgetItem(groupItem, QStringList{name, command->getLabel()});
        item->setData(0, CommandIdRole, id);
        updateTargetColumn(item, command.data());
    }
    commandList->expandAll();
    connect(commandList, &QTreeWidget::currentItemChanged, this, &KySettingsDialog::onCurrentItemChanged);
    connect(keyboardSequenceEdit, &KyFancyLineEdit::buttonClicked, this, &KySettingsDialog::clearKeySequence);
    connect(resetButton, &QPushButton::clicked, this, &KySettingsDialog::onResetButtonClicked);
}

void KySettingsDialog::updateTargetColumn(QTreeWidgetItem* item, KyCommand* command)
{
    item->setText(2, command->getTargetShortcut());
    QFont font = item->font(2);
    font.setWeight(command->isTargetCustomized() ? 75 : 50);
    item->setFont(2, font);
}

void KySettingsDialog::loadKeyBuffer(KyCommand* command)
{
    const QKeySequence sequence = sequenceOf(command);
    m_keyCount = qMin(sequence.count(), MaxKeys);
    for (int i = 0; i < MaxKeys; ++i)
        m_keys[i] = i < m_keyCount ? sequence[uint(i)] : 0;
    keyboardSequenceEdit->setText(sequence.toString(QKeySequence::PortableText));
}

void KySettingsDialog::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    if (current && current->parent()) {
        const KyReference<KyCommand> command =
            m_settings->getCommandMap()->getCommand(current->data(0, CommandIdRole).toString());
        if (!command)
            return;
        m_currentCommand = command;
        keyboardSequenceEdit->setEnabled(true);
        loadKeyBuffer(command.data());
        return;
    }
    m_currentCommand.reset();
    keyboardSequenceEdit->clear();
    keyboardSequenceEdit->setEnabled(false);
}

bool KySettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != keyboardSequenceEdit)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        handleKeyPress(static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
        return true;
    case QEvent::ShortcutOverride:
        // No application shortcut fires while keys are being recorded.
        event->accept();
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void KySettingsDialog::handleKeyPress(QKeyEvent* event)
{
    if (!m_currentCommand || m_keyCount >= MaxKeys)
        return;
    const int key = event->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt)
        return;
    QTreeWidgetItem* item = commandList->currentItem();
    if (!item)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    int code = key | int(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (modifiers & Qt::ShiftModifier) {
        // A symbol such as "!" already implies Shift.
        const QString text = event->text();
        const bool symbol = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isLetterOrNumber()
                            && !text.at(0).isSpace();
        if (!symbol)
            code |= Qt::ShiftModifier;
    }
    m_keys[m_keyCount++] = code;
    const QKeySequence sequence(m_keys[0], m_keys[1], m_keys[2], m_keys[3]);
    keyboardSequenceEdit->setText(sequence.toString(QKeySequence::PortableText));
    m_currentCommand->setTargetShortcut(sequence);
    updateTargetColumn(item, m_currentCommand.data());
    event->accept();
}

void KySettingsDialog::clearKeySequence()
{
    QTreeWidgetItem* item = commandList->currentItem();
    if (!m_currentCommand || !item)
        return;
    m_keyCount = 0;
    for (int& k : m_keys)
        k = 0;
    m_currentCommand->setTargetShortcut(QKeySequence());
    updateTargetColumn(item, m_currentCommand.data());
}

void KySettingsDialog::onResetButtonClicked()
{
    QTreeWidgetItem* item = commandList->currentItem();
    if (!m_currentCommand || !item)
        return;
    m_currentCommand->resetTargetShortcut();
    updateTargetColumn(item, m_currentCommand.data());
    loadKeyBuffer(m_currentCommand.data());
}

void KySettingsDialog::restoreShortcutsOfOpening()
{
    // Every command as the dialog found it, whether or not the settings file
    // holds it yet.
    const KyReference<KyCommandMap> map = m_settings->getCommandMap();
    for (auto it = m_shortcutsAtOpening.constBegin(); it != m_shortcutsAtOpening.constEnd(); ++it) {
        const KyReference<KyCommand> command = map->getCommand(it.key());
        if (command && command->getTargetShortcut() != it.value())
            command->setTargetShortcut(QKeySequence::fromString(it.value(), QKeySequence::PortableText));
    }
}
