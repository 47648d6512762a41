// KyXCPEventListSettingsPageWidget: the form, the "DAQ Event" edit dialog
// and the list operations. GUI thread.
#include "kyxcpeventlistsettingspagewidget.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "kydialogrunner.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>

namespace {

enum Column { ColumnId, ColumnName, ColumnChannel, ColumnCycle, ColumnUnit, ColumnPriority, ColumnType };

// Time unit texts by unit code.
const char* const unitTexts[] = {"1ns", "10ns", "100ns", "1us", "10us", "100us", "1ms",
                                 "10ms", "100ms", "1S",  "1ps",  "10ps",  "100ps"};
constexpr int unitCount = int(sizeof(unitTexts) / sizeof(unitTexts[0]));

QString unitText(quint8 code)
{
    return code < unitCount ? QString::fromLatin1(unitTexts[code]) : QString();
}

QString typeText(qint32 type)
{
    switch (type) {
    case A2lXCP::DaqEvent::DAQ:
        return QStringLiteral("DAQ");
    case A2lXCP::DaqEvent::STIM:
        return QStringLiteral("STIM");
    case A2lXCP::DaqEvent::DAQ_STIM:
        return QStringLiteral("DAQ/STIM");
    default:
        return QString();
    }
}

QPushButton* button(const QString& text, const QString& name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

QSpinBox* spinBox(const QString& name, int maximum)
{
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(0, maximum);
    return box;
}

} // namespace

KyXCPEventListSettingsPageWidget::KyXCPEventListSettingsPageWidget(KyXCPSource* source, QWidget* parent)
    : QWidget(parent), m_source(source), m_table(new QTreeWidget)
{
    setObjectName(QStringLiteral("A2LEventListSettingsPage"));
    resize(483, 509);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));

    auto* listLabel = new QLabel(tr("Event list"));
    listLabel->setObjectName(QStringLiteral("event_list_label4"));
    listLabel->setBuddy(m_table);
    m_table->setObjectName(QStringLiteral("event_list_table_widget"));
    m_table->setRootIsDecorated(false);
    m_table->setHeaderLabels({tr("ID"), tr("Name"), tr("Channel"), tr("Intervall"), tr("Unit"), tr("Priority"),
                              tr("DAQ/STIM")});
    for (int column = 0; column < m_table->columnCount(); ++column)
        m_table->header()->setSectionResizeMode(column, column == ColumnName ? QHeaderView::Stretch
                                                                              : QHeaderView::ResizeToContents);
    m_table->header()->setStretchLastSection(false);

    QPushButton* addButton = button(tr("Add"), QStringLiteral("add_button"));
    QPushButton* deleteButton = button(tr("Delete"), QStringLiteral("delete_button"));
    QPushButton* editButton = button(tr("Edit"), QStringLiteral("edit_button"));
    QPushButton* downButton = button(tr("Down"), QStringLiteral("down_button"));
    QPushButton* upButton = button(tr("Up"), QStringLiteral("up_button"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(editButton);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(downButton);
    buttons->addWidget(upButton);

    // The time stamp boxes have no entries; nothing reads them.
    auto* timeStamp = new QGroupBox(tr("Time stamp"));
    timeStamp->setObjectName(QStringLiteral("groupBox"));
    auto* timeGrid = new QGridLayout(timeStamp);
    QList<QWidget*> boxes;
    const struct {
        const char* text;
        const char* label;
        const char* box;
    } rows[] = {{QT_TR_NOOP("Slave mode:"), "slave_mode_label", "slave_mode_combo_box"},
                {QT_TR_NOOP("Size:"), "size_label", "size_label_combo_box"},
                {QT_TR_NOOP("Resolution:"), "resolution_label", "resolution_combo_box"}};
    for (const auto& row : rows) {
        auto* box = new QComboBox;
        box->setObjectName(QLatin1String(row.box));
        auto* label = new QLabel(tr(row.text));
        label->setObjectName(QLatin1String(row.label));
        label->setBuddy(box);
        timeGrid->addWidget(label, boxes.size(), 0);
        timeGrid->addWidget(box, boxes.size(), 1);
        boxes << box;
    }
    QPushButton* revertButton = button(tr("Revert to A2L"), QStringLiteral("revert_to_a2l_button"));
    timeGrid->addWidget(revertButton, boxes.size(), 0, 1, 2);

    grid->addWidget(listLabel, 0, 0);
    grid->addWidget(m_table, 1, 0);
    grid->addLayout(buttons, 2, 0);
    grid->addWidget(timeStamp, 3, 0);

    const QList<QWidget*> tabOrder =
        QList<QWidget*>{m_table, addButton, deleteButton, editButton, downButton, upButton} + boxes;
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(m_table, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { editEvent(m_table->indexOfTopLevelItem(item)); });
    connect(addButton, &QPushButton::clicked, this, &KyXCPEventListSettingsPageWidget::addEvent);
    connect(deleteButton, &QPushButton::clicked, this, &KyXCPEventListSettingsPageWidget::deleteEvent);
    connect(editButton, &QPushButton::clicked, this, &KyXCPEventListSettingsPageWidget::editCurrentEvent);
    connect(upButton, &QPushButton::clicked, this, &KyXCPEventListSettingsPageWidget::moveUp);
    connect(downButton, &QPushButton::clicked, this, &KyXCPEventListSettingsPageWidget::moveDown);
    connect(revertButton, &QPushButton::clicked, this, &KyXCPEventListSettingsPageWidget::revertToA2L);
}

KyXCPEventListSettingsPageWidget::~KyXCPEventListSettingsPageWidget() = default;

void KyXCPEventListSettingsPageWidget::loadFromA2L(A2lParser* parser)
{
    m_parser = parser;
    const A2lXCP xcp = parser ? parser->getXCP() : A2lXCP();
    m_events = xcp.isValid() ? xcp.getDAQEventList() : QList<A2lXCP::DaqEvent>();
    m_table->clear();
    for (const A2lXCP::DaqEvent& event : qAsConst(m_events))
        setRow(new QTreeWidgetItem(m_table), event);
}

void KyXCPEventListSettingsPageWidget::setRow(QTreeWidgetItem* item, const A2lXCP::DaqEvent& event)
{
    item->setText(ColumnId, event.shortName == event.name ? QStringLiteral("*") : event.shortName);
    item->setText(ColumnName, event.name);
    item->setText(ColumnChannel, QString::number(event.channelNumber));
    item->setText(ColumnCycle, QString::number(event.timeCycle));
    item->setText(ColumnUnit, unitText(event.timeUnit));
    item->setText(ColumnPriority, QString::number(event.priority));
    item->setText(ColumnType, typeText(event.type));
}

bool KyXCPEventListSettingsPageWidget::runEditDialog(A2lXCP::DaqEvent& event)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("A2LEventEditDialog"));
    dialog.resize(400, 300);
    dialog.setWindowTitle(tr("DAQ Event"));
    auto* grid = new QGridLayout(&dialog);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto* shortName = new QLineEdit(event.shortName);
    shortName->setObjectName(QStringLiteral("short_name_line_edit"));
    auto* longName = new QLineEdit(event.name);
    longName->setObjectName(QStringLiteral("long_name_edit"));
    // The channel number is 16 bits wide; cycle and priority one byte.
    QSpinBox* channel = spinBox(QStringLiteral("channel_number_spin_box"), 65535);
    channel->setValue(event.channelNumber);
    QSpinBox* cycle = spinBox(QStringLiteral("time_cycle_spin_box"), 255);
    cycle->setValue(event.timeCycle);
    auto* unit = new QComboBox;
    unit->setObjectName(QStringLiteral("time_unit_combo_box"));
    for (const char* text : unitTexts)
        unit->addItem(QString::fromLatin1(text));
    unit->setCurrentIndex(event.timeUnit < unitCount ? event.timeUnit : -1);
    QSpinBox* priority = spinBox(QStringLiteral("priority_spin_box"), 255);
    priority->setValue(event.priority);
    auto* type = new QComboBox;
    type->setObjectName(QStringLiteral("daq_stim_combo_box"));
    type->addItems({QStringLiteral("DAQ"), QStringLiteral("STIM"), QStringLiteral("DAQ/STIM")});
    type->setCurrentIndex(event.type == A2lXCP::DaqEvent::STIM || event.type == A2lXCP::DaqEvent::DAQ_STIM
                              ? event.type - 1
                              : 0);

    const QList<QPair<QString, QWidget*>> rows = {
        {tr("&Short name:"), shortName}, {tr("&Long name:"), longName}, {tr("&Channel number:"), channel},
        {tr("&Time cycle:"), cycle},     {tr("&Tme unit:"), unit},      {tr("&Priority:"), priority},
        {tr("&DAQ/STIM"), type}};
    for (int row = 0; row < rows.size(); ++row) {
        auto* label = new QLabel(rows[row].first);
        label->setBuddy(rows[row].second);
        grid->addWidget(label, row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }
    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttonBox, rows.size(), 0, 1, 2);
    connect(buttonBox, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return false;
    event.shortName = shortName->text();
    event.name = longName->text();
    event.channelNumber = quint16(channel->value());
    event.timeCycle = quint8(cycle->value());
    // A code without entry stays unless the user picks a unit.
    if (unit->currentIndex() >= 0)
        event.timeUnit = quint8(unit->currentIndex());
    event.priority = quint8(priority->value());
    event.type = type->currentIndex() + 1;
    return true;
}

void KyXCPEventListSettingsPageWidget::editEvent(int row)
{
    if (row < 0 || row >= m_events.size())
        return;
    A2lXCP::DaqEvent event = m_events.at(row);
    if (!runEditDialog(event))
        return;
    m_events[row] = event;
    QTreeWidgetItem* item = m_table->topLevelItem(row);
    setRow(item ? item : new QTreeWidgetItem(m_table), event);
    storeEventList();
}

void KyXCPEventListSettingsPageWidget::addEvent()
{
    A2lXCP::DaqEvent event;
    if (runEditDialog(event)) {
        m_events << event;
        setRow(new QTreeWidgetItem(m_table), event);
        storeEventList();
    }
    if (m_table->topLevelItemCount() > 0)
        m_table->setCurrentItem(m_table->topLevelItem(m_table->topLevelItemCount() - 1));
}

void KyXCPEventListSettingsPageWidget::editCurrentEvent()
{
    if (QTreeWidgetItem* item = m_table->currentItem())
        editEvent(m_table->indexOfTopLevelItem(item));
}

void KyXCPEventListSettingsPageWidget::deleteEvent()
{
    QTreeWidgetItem* item = m_table->currentItem();
    const int row = item ? m_table->indexOfTopLevelItem(item) : -1;
    if (row < 0 || row >= m_events.size())
        return;
    delete m_table->takeTopLevelItem(row);
    m_events.removeAt(row);
    storeEventList();
}

void KyXCPEventListSettingsPageWidget::swapRows(int row, int other)
{
    QTreeWidgetItem* item = m_table->takeTopLevelItem(row);
    m_table->insertTopLevelItem(other, item);
    m_events.swapItemsAt(row, other);
    m_table->setCurrentItem(item);
    storeEventList();
}

void KyXCPEventListSettingsPageWidget::moveUp()
{
    QTreeWidgetItem* item = m_table->currentItem();
    const int row = item ? m_table->indexOfTopLevelItem(item) : -1;
    if (row > 0 && row < m_events.size())
        swapRows(row, row - 1);
}

void KyXCPEventListSettingsPageWidget::moveDown()
{
    QTreeWidgetItem* item = m_table->currentItem();
    const int row = item ? m_table->indexOfTopLevelItem(item) : -1;
    if (row >= 0 && row + 1 < m_events.size())
        swapRows(row, row + 1);
}

void KyXCPEventListSettingsPageWidget::storeEventList()
{
    const QSharedPointer<A2lModule> module = m_parser ? m_parser->getDefaultModule() : QSharedPointer<A2lModule>();
    if (module)
        module->getXCPObject().setDAQEventList(m_events);
}

void KyXCPEventListSettingsPageWidget::revertToA2L()
{
    const QSharedPointer<A2lModule> module = m_parser ? m_parser->getDefaultModule() : QSharedPointer<A2lModule>();
    if (!module)
        return;
    module->getXCPObject().setOrigDAQSettings();
    loadFromA2L(m_parser);
}
