// The traffic generator dialog: form, database and source lists, collecting
// messages, Start all / Single send and the project state. GUI thread.
#include "kycansendtool.h"

#include "kycandbc.h"
#include "kycandbctreewidget.h"
#include "kycansendtoolqmlproxy.h"
#include "kydbcmessage.h"
#include "kydbctreeitems.h"
#include "kysaedbccomponent.h"
#include "kysaesourcedbcinterface.h"
#include "kysource.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

KyCANSendTool::KyCANSendTool(QWidget* parent, KyProject* project) : KyDialog(parent), m_project(project)
{
    buildForm();
    m_proxy = new KyCANSendToolQMLProxy(this);

    connect(project, &KyProject::newDBCAdded, this, &KyCANSendTool::onDBCComponentAdded);
    connect(project, &KyProject::componentRemoved, this, &KyCANSendTool::onComponentRemoved);
    connect(project, &KyProject::newSourceAdded, this, &KyCANSendTool::onSourceAdded);
    connect(project, &KyProject::stateChanged, this, &KyCANSendTool::onProjectStateChanged);

    connect(m_addButton, &QPushButton::clicked, this, &KyCANSendTool::onAddButtonClicked);
    connect(m_sendButton, &QPushButton::clicked, this, &KyCANSendTool::onSendButtonClicked);
    connect(m_startStopButton, &QPushButton::clicked, this, &KyCANSendTool::startStopTrafficGeneration);
    connect(m_dbcComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyCANSendTool::onDBCComboIndexChanged);
    connect(m_useRawValues, &QCheckBox::toggled, m_tree, &KyCANDBCTreeWidget::setUseRawValues);
    connect(m_txButton, &QPushButton::clicked, this, &KyCANSendTool::onTxButtonClicked);
    connect(m_pickSignalButton, &QPushButton::clicked, this, &KyCANSendTool::onPickSignalButtonClicked);

    connect(this, &KyCANSendTool::trafficGenerationStarted, m_proxy,
            &KyCANSendToolQMLProxy::trafficGenerationStartedChanged);
    connect(this, &KyCANSendTool::visibilityChanged, m_proxy, &KyCANSendToolQMLProxy::visibilityChanged);
    connect(this, &KyCANSendTool::messageAdded, m_proxy, &KyCANSendToolQMLProxy::messageListChanged);
    connect(this, &KyCANSendTool::messageRemoved, m_proxy, &KyCANSendToolQMLProxy::messageListChanged);
    connect(m_tree, &KyCANDBCTreeWidget::itemDeleted, m_proxy, &KyCANSendToolQMLProxy::messageListChanged);

    // Raw frames; the period is set by the Tx button.
    m_rawTimer = new QTimer(this);
    m_rawTimer->setTimerType(Qt::PreciseTimer);
    m_rawTimer->setSingleShot(false);
    m_rawTimer->setInterval(1000);
    connect(m_rawTimer, &QTimer::timeout, this, &KyCANSendTool::txFrame);

    const KyProject::State state = project->getCurrentState();
    onProjectStateChanged(state, state);
    refillDatabaseList();
    refillTxSourceList();
    m_startStopButton->setEnabled(false);
    m_sendButton->setEnabled(false);

    if (QFileInfo::exists(project->getDirectory() + QLatin1Char('/') + settingsFileName()))
        loadSettings();
}

KyCANSendTool::~KyCANSendTool()
{
    saveSettings();
    m_rawTimer->stop();
    // The items stop their gateway threads and release their companions
    // while the project is still held.
    m_tree->clearItems();
    m_dbcComponents.clear();
    m_txSources.clear();
    m_currentDBC.reset();
    m_project.reset();
}

void KyCANSendTool::buildForm()
{
    setObjectName(QStringLiteral("CANSendTool"));
    setWindowTitle(QStringLiteral("Traffic Generator Tool"));
    resize(848, 590);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    m_dbcComboBox = new QComboBox(this);
    m_dbcComboBox->setObjectName(QStringLiteral("dbcComboBox"));
    m_frameSearchEdit = new QLineEdit(this);
    m_frameSearchEdit->setObjectName(QStringLiteral("frameSearchEdit"));
    m_pickSignalButton = new QPushButton(QStringLiteral("Pick Signal"), this);
    m_pickSignalButton->setObjectName(QStringLiteral("pickSignalButton"));
    m_addButton = new QPushButton(QStringLiteral("Add"), this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    grid->addWidget(m_dbcComboBox, 0, 0);
    grid->addWidget(m_frameSearchEdit, 0, 1);
    grid->addWidget(m_pickSignalButton, 0, 2);
    grid->addWidget(m_addButton, 0, 3);

    m_tree = new KyCANDBCTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("signalSendListTreeWidget"));
    grid->addWidget(m_tree, 1, 0, 1, 4);

    auto* row2 = new QHBoxLayout;
    row2->setObjectName(QStringLiteral("horizontalLayout"));
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setStyleSheet(QStringLiteral("color: #d04040;"));
    row2->addWidget(m_statusLabel, 1);
    row2->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_useRawValues = new QCheckBox(QStringLiteral("Use raw values"), this);
    m_useRawValues->setObjectName(QStringLiteral("useRawValuesCheckbox"));
    m_startOnRecord = new QCheckBox(QStringLiteral("Start transmit on record"), this);
    m_startOnRecord->setObjectName(QStringLiteral("startSendOnRecordCheckBox"));
    m_startStopButton = new QPushButton(QStringLiteral("Start all"), this);
    m_startStopButton->setObjectName(QStringLiteral("startStopButton"));
    m_sendButton = new QPushButton(QStringLiteral("Single send"), this);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    row2->addWidget(m_useRawValues);
    row2->addWidget(m_startOnRecord);
    row2->addWidget(m_startStopButton);
    row2->addWidget(m_sendButton);
    grid->addLayout(row2, 2, 0, 1, 4);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 3, 0, 1, 4);

    auto* row4 = new QHBoxLayout;
    row4->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_txSourceBox = new QComboBox(this);
    m_txSourceBox->setObjectName(QStringLiteral("canTxSourceComboBox"));
    m_txSourceBox->setFixedWidth(140);
    m_txSourceBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* idLabel = new QLabel(QStringLiteral("ID"), this);
    idLabel->setObjectName(QStringLiteral("canIDLabel"));
    m_idEdit = new QLineEdit(this);
    m_idEdit->setObjectName(QStringLiteral("canIDEdit"));
    m_idEdit->setMaximumWidth(100);
    auto* dataLabel = new QLabel(QStringLiteral("Data"), this);
    dataLabel->setObjectName(QStringLiteral("canDataLabel"));
    m_dataEdit = new QLineEdit(this);
    m_dataEdit->setObjectName(QStringLiteral("canDataEdit"));
    auto* periodLabel = new QLabel(QStringLiteral("Period(ms)"), this);
    periodLabel->setObjectName(QStringLiteral("canTxPeriodLabel"));
    m_periodEdit = new QLineEdit(this);
    m_periodEdit->setObjectName(QStringLiteral("canTxPeriodEdit"));
    m_periodEdit->setMaximumWidth(60);
    m_txButton = new QPushButton(QStringLiteral("Tx"), this);
    m_txButton->setObjectName(QStringLiteral("canTxButton"));
    row4->addWidget(m_txSourceBox);
    row4->addWidget(idLabel);
    row4->addWidget(m_idEdit);
    row4->addWidget(dataLabel);
    row4->addWidget(m_dataEdit, 1);
    row4->addWidget(periodLabel);
    row4->addWidget(m_periodEdit);
    row4->addWidget(m_txButton);
    grid->addLayout(row4, 4, 0, 1, 4);

    QWidget* order[] = {m_dbcComboBox, m_frameSearchEdit, m_pickSignalButton, m_addButton, m_tree,
                        m_useRawValues, m_startOnRecord, m_startStopButton, m_sendButton, m_txSourceBox,
                        m_idEdit, m_dataEdit, m_periodEdit, m_txButton};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void KyCANSendTool::log(const QString& text)
{
    if (m_project)
        m_project->logMessage(text);
}

// --- lists ------------------------------------------------------------------

bool KyCANSendTool::canSend(KyDBCTreeItem* item)
{
    KySAEDBCComponent* component = item->component();
    return component && (item->isGateway() || !component->getAttachedSourceList().isEmpty());
}

void KyCANSendTool::updateStatus()
{
    QStringList names;
    for (KyDBCTreeItem* item : m_tree->dbcItems()) {
        if (item->component() && !item->frameItems().isEmpty() && !canSend(item))
            names << item->component()->getObjectText();
    }
    m_statusLabel->setText(
        names.isEmpty() ? QString()
                        : QStringLiteral("Not sent: %1 is attached to no source. Attach the database to a source in "
                                         "its properties, or use it as a gateway.")
                              .arg(names.join(QStringLiteral(", "))));
}

void KyCANSendTool::refillDatabaseList()
{
    {
        const QSignalBlocker blocker(m_dbcComboBox);
        m_dbcComboBox->clear();
    }
    m_dbcComponents.clear();
    m_currentDBC.reset();
    for (const KyReference<KyDBCComponent>& c : m_project->getDBCList()) {
        auto* component = qobject_cast<KySAEDBCComponent*>(c.data());
        if (!component)
            continue;
        m_dbcComponents << KyReference<KySAEDBCComponent>(component);
        // The properties page attaches it to sources.
        connect(component, &KyComponent::propertyChanged, this, &KyCANSendTool::updateStatus,
                Qt::UniqueConnection);
        const QSignalBlocker blocker(m_dbcComboBox);
        m_dbcComboBox->addItem(component->getObjectText());
    }
    if (!m_dbcComponents.isEmpty())
        m_currentDBC = m_dbcComponents.first()->getCANDBC();
    rebuildMessageCompleter();
}

void KyCANSendTool::rebuildMessageCompleter()
{
    m_frameSearchEdit->setCompleter(nullptr);
    delete m_completer;
    m_completer = nullptr;
    if (!m_currentDBC)
        return;
    QStringList names;
    for (const KyReference<KyDBCMessage>& m : m_currentDBC->getMessageList())
        names << m->getObjectText();
    m_completer = new QCompleter(names, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_frameSearchEdit->setCompleter(m_completer);
}

void KyCANSendTool::onDBCComboIndexChanged(int index)
{
    if (index < 0 || index >= m_dbcComponents.size())
        return;
    m_currentDBC = m_dbcComponents.at(index)->getCANDBC();
    rebuildMessageCompleter();
}

void KyCANSendTool::refillTxSourceList()
{
    const QString shown = m_txSourceBox->currentText();
    m_txSourceBox->clear();
    m_txSources.clear();
    for (const KyReference<KySource>& source : m_project->getDataSourceList()) {
        if (!source->qt_metacast(KySAESourceDBCInterface_iid))
            continue;
        const int index = m_txSourceBox->count();
        m_txSourceBox->addItem(source->getIcon(), source->getDisplayText());
        m_txSources << source;
        QPointer<QComboBox> box(m_txSourceBox);
        KySource* s = source.data();
        connect(s, &KySource::displayTextChanged, m_txSourceBox, [box, index, s]() {
            if (box && index < box->count())
                box->setItemText(index, s->getDisplayText());
        });
    }
    const int index = m_txSourceBox->findText(shown);
    if (index >= 0)
        m_txSourceBox->setCurrentIndex(index);
}

void KyCANSendTool::onDBCComponentAdded(KyDBCComponent* dbc_component)
{
    if (qobject_cast<KySAEDBCComponent*>(dbc_component))
        refillDatabaseList();
}

void KyCANSendTool::onSourceAdded(KySource* source)
{
    if (source && source->qt_metacast(KySAESourceDBCInterface_iid))
        refillTxSourceList();
}

void KyCANSendTool::onComponentRemoved(KyComponent* component)
{
    if (!component)
        return;
    if (component->qt_metacast(KySAESourceDBCInterface_iid))
        refillTxSourceList();
    if (auto* dbc = qobject_cast<KySAEDBCComponent*>(component)) {
        refillDatabaseList();
        for (KyDBCTreeItem* item : m_tree->dbcItems()) {
            if (item->component() == dbc)
                delete item; // stops its gateway threads first
        }
    }
}

// --- messages ---------------------------------------------------------------

KySAEDBCComponent* KyCANSendTool::componentOf(KyDBCMessage* message) const
{
    if (!message)
        return nullptr;
    for (const KyReference<KySAEDBCComponent>& c : m_dbcComponents) {
        if (c->getCANDBC() && c->getCANDBC() == message->getCANDBC())
            return c.data();
    }
    return nullptr;
}

void KyCANSendTool::connectCompanionToProxy(KyDBCTreeItem* item)
{
    for (KyDBCFrameTreeItem* frame : item->frameItems()) {
        KyDBCFrameTreeItemBuddy* c = frame->companion();
        connect(c, &KyDBCFrameTreeItemBuddy::sendIntervalChanged, m_proxy,
                &KyCANSendToolQMLProxy::sendIntervalChanged, Qt::UniqueConnection);
        connect(c, &KyDBCFrameTreeItemBuddy::signalValueChanged, m_proxy,
                &KyCANSendToolQMLProxy::signalValueChanged, Qt::UniqueConnection);
        connect(c, &KyDBCFrameTreeItemBuddy::sendingStartedChanged, m_proxy,
                &KyCANSendToolQMLProxy::messageSendingStarted, Qt::UniqueConnection);
    }
}

void KyCANSendTool::addMessage(KyDBCMessage* message)
{
    if (!message || hasMessage(message))
        return;
    KySAEDBCComponent* component = componentOf(message);
    if (!component)
        return;
    KyDBCTreeItem* item = m_tree->findOrAddDBCItem(component);
    item->addMessage(message);
    item->setupGatewayControls();
    item->applyProjectState(m_project->getCurrentState());
    m_tree->resizeColumnToContents(0);
    m_tree->setCurrentItem(item);
    m_tree->updateGeometry();
    connectCompanionToProxy(item);
    updateStatus();
    emit messageAdded();
}

bool KyCANSendTool::hasMessage(KyDBCMessage* message) const
{
    KySAEDBCComponent* component = componentOf(message);
    if (!component)
        return false;
    KyDBCTreeItem* item = m_tree->findDBCItem(component);
    return item && item->hasMessage(message);
}

void KyCANSendTool::removeMessage(KyDBCMessage* message)
{
    if (!hasMessage(message))
        return;
    m_tree->findDBCItem(componentOf(message))->removeMessage(message);
    updateStatus();
    emit messageRemoved();
}

QList<KyDBCMessage*> KyCANSendTool::messages() const
{
    QList<KyDBCMessage*> list;
    for (const KyReference<KySAEDBCComponent>& c : m_dbcComponents) {
        if (KyDBCTreeItem* item = m_tree->findDBCItem(c.data()))
            list << item->messages();
    }
    return list;
}

void KyCANSendTool::onAddButtonClicked()
{
    const int index = m_dbcComboBox->currentIndex();
    if (index < 0 || index >= m_dbcComponents.size())
        return;
    KyCANDBC* dbc = m_dbcComponents.at(index)->getCANDBC();
    if (!dbc)
        return;
    const KyReference<KyDBCMessage> message = dbc->getMessageMatching(m_frameSearchEdit->text());
    if (message)
        addMessage(message.data());
}

void KyCANSendTool::onPickSignalButtonClicked()
{
    const int index = m_dbcComboBox->currentIndex();
    if (index < 0 || index >= m_dbcComponents.size())
        return;
    const QString picked = m_dbcComponents.at(index)->pickSignalName(this);
    if (picked.isEmpty())
        return;
    m_frameSearchEdit->setText(picked.section(QLatin1Char('.'), 0, 0));
    onAddButtonClicked();
}

// --- traffic ----------------------------------------------------------------

void KyCANSendTool::startStopTrafficGeneration()
{
    if (m_running) {
        stopTrafficGeneration();
    } else {
        // The dialog runs only while at least one item does; an item whose
        // gateway cannot start stays stopped, and so does one whose messages
        // would go nowhere (the status text says why).
        updateStatus();
        bool any = false;
        for (KyDBCTreeItem* item : m_tree->dbcItems()) {
            if (!item->isDisabled() && canSend(item) && item->startTrafficGeneration())
                any = true;
        }
        m_running = any;
        m_startStopButton->setText(any ? QStringLiteral("Stop all") : QStringLiteral("Start all"));
    }
    emit trafficGenerationStarted(m_running);
}

void KyCANSendTool::stopTrafficGeneration()
{
    for (KyDBCTreeItem* item : m_tree->dbcItems())
        item->stopTrafficGeneration();
    m_running = false;
    m_startStopButton->setText(QStringLiteral("Start all"));
}

void KyCANSendTool::onSendButtonClicked()
{
    updateStatus();
    for (KyDBCTreeItem* item : m_tree->dbcItems()) {
        if (!item->isDisabled() && canSend(item))
            item->sendAll();
    }
}

void KyCANSendTool::onProjectStateChanged(KyProject::State, KyProject::State new_state)
{
    switch (new_state) {
    case KyProject::Idle:
        stopRawTransmit();
        stopTrafficGeneration();
        m_startStopButton->setEnabled(false);
        m_sendButton->setEnabled(false);
        break;
    case KyProject::Armed:
    case KyProject::Recording:
        m_startStopButton->setEnabled(true);
        m_sendButton->setEnabled(true);
        if (!m_running && m_startOnRecord->isChecked())
            startStopTrafficGeneration();
        break;
    case KyProject::Playing: {
        const bool live = int(m_project->getPlaybackMode()) == 1;
        m_startStopButton->setEnabled(live);
        m_sendButton->setEnabled(live);
        if (live && !m_running && m_startOnRecord->isChecked())
            startStopTrafficGeneration();
        break;
    }
    default:
        m_startStopButton->setEnabled(false);
        m_sendButton->setEnabled(false);
        if (m_running)
            stopTrafficGeneration();
        break;
    }
    for (KyDBCTreeItem* item : m_tree->dbcItems())
        item->applyProjectState(new_state);
}

// --- show and close -----------------------------------------------------------

void KyCANSendTool::showEvent(QShowEvent* event)
{
    KyDialog::showEvent(event);
    updateStatus();
    if (!m_visible) {
        m_visible = true;
        emit visibilityChanged(true);
    }
}

void KyCANSendTool::closeEvent(QCloseEvent* event)
{
    KyDialog::closeEvent(event);
}

void KyCANSendTool::hideEvent(QHideEvent* event)
{
    KyDialog::hideEvent(event);
    // Closing (close(), the window's button, Escape) hides the dialog.
    if (m_visible && !isVisible()) {
        m_visible = false;
        emit visibilityChanged(false);
    }
}
