// The XCP characteristic view's splitter, table and actions. GUI thread.
#include "kyxcpcharacteristicviewwidget.h"

#include "kycommandmap.h"
#include "kyglobalsettings.h"
#include "kymaptableedititemdelegate.h"
#include "kyxcpcharacteristicviewcommands.h"
#include "kyxcpcharacteristicviewpresenter.h"
#include "kyxcpviewlog.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableWidget>

namespace {
// One menu entry: its text and whether it holds a checked state.
struct ActionRow
{
    const char* text;
    bool checkable;
};
// Rows follow ActionIndex, because the constructor uses one index for this table, its three local
// arrays and kyXcpViewCommands(). Index 3, for example, pairs "Show graph" with isGraphVisible()
// and onToggleGraphAction. A new action needs its entry at the same place in all of them; a short
// list still compiles and leaves null entries.
const ActionRow ActionRows[KyXCPCharacteristicViewWidget::ActionCount] = {
    {"Edit value", false},           {"Show name", true},       {"Show description", true},
    {"Show graph", true},            {"Show map value table", true}, {"Increment value", false},
    {"Decrement value", false},
};
} // namespace

// Builds panes and actions only. The table's cell signals stay unconnected until setupTable(), and
// presenter must not be null, since its visibility flags are read here.
KyXCPCharacteristicViewWidget::KyXCPCharacteristicViewWidget(KyXCPCharacteristicViewPresenter* presenter,
                                                             QWidget* qmlContainer, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), m_presenter(presenter), m_table(new QTableWidget(10, 10, this)),
      m_downloadError(new QLabel(this)), m_tableMessage(new QLabel(this))
{
    if (qmlContainer) {
        // The container takes no focus, so keys keep going to the table.
        qmlContainer->setFocusPolicy(Qt::NoFocus);
        addWidget(qmlContainer);
    }
    m_table->setItemDelegate(new KyMapTableEditItemDelegate(m_table));
    // The table never opens an editor by itself; editing starts through edit(), called from
    // event() and onEditValueAction().
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::StrongFocus);
    m_table->setFocus();
    addWidget(m_table);
    m_tableMessage->setObjectName(QStringLiteral("tableMessageLabel"));
    m_tableMessage->setWordWrap(true);
    // Plain text shows a message holding "<" or "&" literally instead of as markup.
    m_tableMessage->setTextFormat(Qt::PlainText);
    m_tableMessage->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_tableMessage->hide();
    addWidget(m_tableMessage);
    m_downloadError->setObjectName(QStringLiteral("downloadErrorLabel"));
    m_downloadError->setWordWrap(true);
    m_downloadError->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_downloadError->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_downloadError->hide();
    addWidget(m_downloadError);
    // The user cannot drag the error line down to nothing. indexOf() finds the label only after
    // addWidget() above.
    setCollapsible(indexOf(m_downloadError), false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this,
            &KyXCPCharacteristicViewWidget::onCustomContextMenuRequested);

    // Starting check marks, read once from the presenter; the entries of actions that are not
    // checkable stay false.
    const bool checked[ActionCount] = {false,
                                       presenter->isCharacteristicNameVisiable(),
                                       presenter->isCharacteristicDescriptionVisible(),
                                       presenter->isGraphVisible(),
                                       presenter->isMapTableVisible(),
                                       false,
                                       false};
    using Slot = void (KyXCPCharacteristicViewWidget::*)();
    using ToggleSlot = void (KyXCPCharacteristicViewWidget::*)(bool);
    const Slot plainSlots[ActionCount] = {&KyXCPCharacteristicViewWidget::onEditValueAction, nullptr, nullptr, nullptr,
                                     nullptr, &KyXCPCharacteristicViewWidget::onIncrementValueAction,
                                     &KyXCPCharacteristicViewWidget::onDecrementValueAction};
    // Each index has a slot in exactly one of the two arrays: 1 to 4 here, 0, 5 and 6 in
    // plainSlots. A null here selects the plain slot, so an index empty in both would connect a
    // null slot.
    const ToggleSlot toggles[ActionCount] = {nullptr,
                                             &KyXCPCharacteristicViewWidget::onToggleNameAction,
                                             &KyXCPCharacteristicViewWidget::onToggleDescriptionAction,
                                             &KyXCPCharacteristicViewWidget::onToggleGraphAction,
                                             &KyXCPCharacteristicViewWidget::onToggleMapTableAction,
                                             nullptr,
                                             nullptr};
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const KyReference<KyCommandMap> map = settings ? settings->getCommandMap() : KyReference<KyCommandMap>();
    for (int i = 0; i < ActionCount; ++i) {
        auto* a = new QAction(QLatin1String(ActionRows[i].text), this);
        a->setCheckable(ActionRows[i].checkable);
        a->setChecked(checked[i]);
        // Without settings or a command map the actions still work from the menu; they are just
        // not tied to a command.
        if (map) {
            if (const KyReference<KyCommand> command = map->getCommand(QLatin1String(kyXcpViewCommands()[i].name)))
                command->addAction(a);
        }
        // Being added to the widget lets an action's shortcut work while the menu is closed.
        addAction(a);
        // triggered comes from the user's choice, not from setChecked(), so the starting states
        // above do not call back into the presenter.
        if (toggles[i])
            connect(a, &QAction::triggered, this, toggles[i]);
        else
            connect(a, &QAction::triggered, this, plainSlots[i]);
        // Appended in ActionIndex order, which action() relies on for its lookup and the context
        // menu for its order.
        m_actions.append(a);
    }
}

KyXCPCharacteristicViewWidget::~KyXCPCharacteristicViewWidget() = default;

void KyXCPCharacteristicViewWidget::showDownloadError(const QString& message)
{
    m_downloadError->setText(message);
    // The whole text also when the pane is too small to show every line.
    m_downloadError->setToolTip(message);
    // Visibility is set before the fit, which reads isHidden() to choose between no height and the
    // wrapped height.
    m_downloadError->setVisible(!message.isEmpty());
    fitDownloadError();
}

void KyXCPCharacteristicViewWidget::fitDownloadError()
{
    // A splitter keeps a pane as high as its size hint, whatever its text
    // wraps onto: the line is at least as high as its wrapped text at the
    // splitter's width (its panes are as wide as it).
    const int lines = m_downloadError->isHidden() ? 0 : m_downloadError->heightForWidth(qMax(1, width()));
    // Hidden gives 0, which frees the space; the qMax also turns a heightForWidth() of -1 (no such
    // height) into 0.
    m_downloadError->setMinimumHeight(qMax(0, lines));
}

void KyXCPCharacteristicViewWidget::resizeEvent(QResizeEvent* e)
{
    // width() is already the new one here, and fitting first lets the splitter lay out its panes
    // with the new minimum height.
    fitDownloadError();
    QSplitter::resizeEvent(e);
}

void KyXCPCharacteristicViewWidget::showTableMessage(const QString& message)
{
    m_tableMessage->setText(message);
    m_tableMessage->setVisible(!message.isEmpty());
}

void KyXCPCharacteristicViewWidget::setupTable()
{
    // The signal gives row first, while the point holds the column as x: row 2, column 5 becomes
    // QPoint(5, 2). With no current cell both are -1.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int currentRow, int currentColumn, int, int) {
        emit m_presenter->selectedPointChanged(QPoint(currentColumn, currentRow));
    });
    m_presenter->updateMapTable();
    // Connected only after the first fill, so its cell writes do not arrive as edits. Later fills
    // need setFilling(true) for the same effect.
    connect(m_table, &QTableWidget::itemChanged, this, &KyXCPCharacteristicViewWidget::onItemChanged);
    // The fill has shown the table for kinds that have one and hidden it
    // for the others (ASCII ...); switched off, it is hidden in any case.
    if (!m_presenter->isMapTableVisible())
        m_table->setVisible(false);
}

// Passes a typed text to the presenter and puts the text it returns into the cell, so the cell
// shows the presenter's answer rather than the raw input.
void KyXCPCharacteristicViewWidget::onItemChanged(QTableWidgetItem* item)
{
    if (m_filling || !item)
        return;
    const QString text = item->text();
    const bool inTable = item->tableWidget() != nullptr;
    const int row = inTable ? item->row() : -1;
    const int column = inTable ? item->column() : -1;
    qCDebug(lcXcpView) << "Item changed " << text;
    // The column goes first, then the row, as in selectedPointChanged; an item outside a table
    // gives -1 for both.
    const QString shown = m_presenter->writeValue(column, row, text);
    // Setting the same text again changes nothing and so comes not back.
    item->setText(shown);
}

// Gets the key presses that the focused child pane leaves unhandled, as Qt passes those on to the
// parent.
bool KyXCPCharacteristicViewWidget::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Key_Enter is the keypad's key. The event still goes on to QSplitter afterwards.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            m_table->edit(m_table->currentIndex());
    }
    return QSplitter::event(e);
}

void KyXCPCharacteristicViewWidget::onEditValueAction()
{
    m_table->edit(m_table->currentIndex());
}

// The action has already flipped when triggered arrives, so state is the new setting and is passed
// on as it is. The other toggle slots work the same way.
void KyXCPCharacteristicViewWidget::onToggleNameAction(bool state)
{
    m_presenter->setCharacteristicNameVisiable(state);
}

void KyXCPCharacteristicViewWidget::onToggleDescriptionAction(bool state)
{
    m_presenter->setCharacteristicDescriptionVisible(state);
}

void KyXCPCharacteristicViewWidget::onToggleGraphAction(bool state)
{
    m_presenter->setGraphVisible(state);
}

void KyXCPCharacteristicViewWidget::onToggleMapTableAction(bool state)
{
    m_presenter->setMapTableVisible(state);
}

// The presenter knows the selected point and does the step; true steps up, false down.
void KyXCPCharacteristicViewWidget::onIncrementValueAction()
{
    qCDebug(lcXcpView) << "Increment value";
    m_presenter->stepSelectedValue(true);
}

void KyXCPCharacteristicViewWidget::onDecrementValueAction()
{
    qCDebug(lcXcpView) << "Decrement value";
    m_presenter->stepSelectedValue(false);
}

void KyXCPCharacteristicViewWidget::onCustomContextMenuRequested(const QPoint& pos)
{
    qCDebug(lcXcpView) << "-- Context menu";
    QMenu menu(this);
    // The menu only borrows the actions, so its end on return leaves them alive with this widget.
    menu.addActions(m_actions);
    menu.exec(m_table->mapToGlobal(pos));
}
