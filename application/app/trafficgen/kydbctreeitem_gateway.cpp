// The database item of the traffic generator's tree: its messages, its
// "Transmit only" / "Gateway intersect" controls and the gateway threads it
// starts and stops. GUI thread; the threads reach encodeForwardedFrame.
#include "kydbctreeitems.h"

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydatasource.h"
#include "kysaedbccomponent.h"
#include "kysaesourcedbcinterface.h"
#include "kysendtoolgatewayrxtxthread.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

KyDBCTreeItem::KyDBCTreeItem(KySAEDBCComponent* component) : QTreeWidgetItem(Type), m_component(component)
{
    if (component) {
        setText(0, component->getObjectText());
        setIcon(0, component->getIcon());
    }
}

KyDBCTreeItem::~KyDBCTreeItem()
{
    stopThreads();
}

KyProject* KyDBCTreeItem::project() const
{
    return m_component ? m_component->getProject() : nullptr;
}

QList<KyDBCFrameTreeItem*> KyDBCTreeItem::frameItems() const
{
    QList<KyDBCFrameTreeItem*> list;
    for (int i = 0; i < childCount(); ++i) {
        if (child(i)->type() == KyDBCFrameTreeItem::Type)
            list << static_cast<KyDBCFrameTreeItem*>(child(i));
    }
    return list;
}

KyDBCFrameTreeItem* KyDBCTreeItem::findFrameItem(KyDBCMessage* message) const
{
    for (KyDBCFrameTreeItem* frame : frameItems()) {
        if (frame->message() == message)
            return frame;
    }
    return nullptr;
}

KyDBCFrameTreeItem* KyDBCTreeItem::addMessage(KyDBCMessage* message)
{
    KyDBCFrameTreeItem* frame = findFrameItem(message);
    if (!frame) {
        frame = new KyDBCFrameTreeItem(m_component.data(), message);
        addChild(frame);
        frame->setExpanded(true);
    }
    frame->addSignalItems();
    return frame;
}

void KyDBCTreeItem::removeMessage(KyDBCMessage* message)
{
    if (KyDBCFrameTreeItem* frame = findFrameItem(message))
        deleteFrameItem(frame);
}

void KyDBCTreeItem::deleteFrameItem(KyDBCFrameTreeItem* frame)
{
    {
        // A running gateway must not reach the item once it is gone.
        const QMutexLocker locker(&m_gatewayTableMutex);
        for (auto it = m_gatewayTable.begin(); it != m_gatewayTable.end();) {
            if (it.value() == frame)
                it = m_gatewayTable.erase(it);
            else
                ++it;
        }
    }
    QObject::disconnect(frame->companion(), nullptr, nullptr, nullptr);
    delete frame;
}

bool KyDBCTreeItem::hasMessage(KyDBCMessage* message) const
{
    return findFrameItem(message) != nullptr;
}

QList<KyDBCMessage*> KyDBCTreeItem::messages() const
{
    QList<KyDBCMessage*> list;
    for (KyDBCFrameTreeItem* frame : frameItems()) {
        if (frame->message())
            list << frame->message();
    }
    return list;
}

void KyDBCTreeItem::sendMessage(KyDBCMessage* message)
{
    for (KyDBCFrameTreeItem* frame : frameItems()) {
        if (frame->message() == message)
            frame->companion()->send();
    }
}

void KyDBCTreeItem::sendAll()
{
    for (KyDBCFrameTreeItem* frame : frameItems())
        frame->companion()->send();
}

void KyDBCTreeItem::applyProjectState(KyProject::State state)
{
    m_editable = state == KyProject::Idle;
    if (m_controls && !m_running)
        updateControlsEnabled(m_editable);
    KyProject* p = project();
    const bool live = p && int(p->getPlaybackMode()) == 1;
    for (KyDBCFrameTreeItem* frame : frameItems())
        frame->applyProjectState(state, live);
}

void KyDBCTreeItem::updateControlsEnabled(bool enabled)
{
    if (!m_controls)
        return;
    m_modeBox->setEnabled(enabled);
    m_rxBox->setEnabled(enabled);
    m_txBox->setEnabled(enabled);
    m_duplexBox->setEnabled(enabled);
}

void KyDBCTreeItem::fillSourceList(QComboBox* list, QList<KyReference<KySource>>& sources, quint64 selectedId)
{
    list->clear();
    sources.clear();
    KyProject* p = project();
    if (!p)
        return;
    int selected = -1;
    for (const KyReference<KySource>& source : p->getDataSourceList()) {
        if (!source->qt_metacast(KySAESourceDBCInterface_iid))
            continue;
        const int index = list->count();
        list->addItem(source->getIcon(), source->getDisplayText(), QVariant::fromValue<quint64>(source->getObjectID()));
        sources << source;
        if (source->getObjectID() == selectedId)
            selected = index;
        QPointer<QComboBox> guard(list);
        KySource* s = source.data();
        QObject::connect(s, &KySource::displayTextChanged, list, [guard, index, s]() {
            if (guard && index < guard->count())
                guard->setItemText(index, s->getDisplayText());
        });
    }
    if (selected >= 0)
        list->setCurrentIndex(selected);
}

void KyDBCTreeItem::refillSourceLists()
{
    const quint64 rx = m_rxSourceId, tx = m_txSourceId;
    fillSourceList(m_rxBox, m_rxSources, rx);
    fillSourceList(m_txBox, m_txSources, tx);
}

void KyDBCTreeItem::setupGatewayControls()
{
    // An item whose component is missing stays inert.
    if (!m_component || !treeWidget())
        return;
    if (!m_controls) {
        m_controls = new QWidget;
        auto* grid = new QGridLayout(m_controls);
        grid->setContentsMargins(0, 0, 0, 0);
        m_modeLabel = new QLabel(QStringLiteral("Mode"), m_controls);
        m_modeBox = new QComboBox(m_controls);
        m_modeBox->addItem(QStringLiteral("Transmit only"));
        m_modeBox->addItem(QStringLiteral("Gateway intersect"));
        m_rxLabel = new QLabel(QStringLiteral("Rx"), m_controls);
        m_rxBox = new QComboBox(m_controls);
        m_txLabel = new QLabel(QStringLiteral("Tx"), m_controls);
        m_txBox = new QComboBox(m_controls);
        m_duplexBox = new QCheckBox(QStringLiteral("Duplex mode"), m_controls);
        for (QLabel* label : {m_modeLabel, m_rxLabel, m_txLabel})
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->addWidget(m_modeLabel, 0, 0);
        grid->addWidget(m_modeBox, 0, 1);
        grid->addWidget(m_rxLabel, 1, 0);
        grid->addWidget(m_rxBox, 1, 1);
        grid->addWidget(m_txLabel, 2, 0);
        grid->addWidget(m_txBox, 2, 1);
        grid->addWidget(m_duplexBox, 3, 0, 1, 2);
        for (QWidget* w : std::initializer_list<QWidget*>{m_rxLabel, m_rxBox, m_txLabel, m_txBox, m_duplexBox})
            w->setVisible(false);
        m_duplexBox->setChecked(m_duplex);
        if (m_duplex) {
            m_rxLabel->setText(QStringLiteral("Rx/Tx"));
            m_txLabel->setText(QStringLiteral("Tx/Rx"));
        }
        treeWidget()->setItemWidget(this, 4, m_controls);

        QObject::connect(m_modeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), m_controls, [this](int i) {
            const bool gateway = i == 1;
            for (QWidget* w : std::initializer_list<QWidget*>{m_rxLabel, m_rxBox, m_txLabel, m_txBox, m_duplexBox})
                w->setVisible(gateway);
            m_gateway = gateway;
            for (KyDBCFrameTreeItem* frame : frameItems())
                frame->setGatewayMode(gateway);
            if (QTreeWidget* tree = treeWidget()) {
                tree->viewport()->update();
                tree->updateGeometry();
            }
        });
        QObject::connect(m_duplexBox, &QCheckBox::toggled, m_controls, [this](bool on) {
            m_duplex = on;
            m_rxLabel->setText(on ? QStringLiteral("Rx/Tx") : QStringLiteral("Rx"));
            m_txLabel->setText(on ? QStringLiteral("Tx/Rx") : QStringLiteral("Tx"));
        });
        QObject::connect(m_rxBox, QOverload<int>::of(&QComboBox::currentIndexChanged), m_controls, [this](int i) {
            m_rxSourceId = i >= 0 ? m_rxBox->itemData(i).value<quint64>() : 0;
        });
        QObject::connect(m_txBox, QOverload<int>::of(&QComboBox::currentIndexChanged), m_controls, [this](int i) {
            m_txSourceId = i >= 0 ? m_txBox->itemData(i).value<quint64>() : 0;
        });
        auto refill = [this](KyComponent* component) {
            if (component && component->qt_metacast(KySAESourceDBCInterface_iid))
                refillSourceLists();
        };
        QObject::connect(project(), &KyProject::newSourceAdded, m_controls, [refill](KySource* s) { refill(s); });
        QObject::connect(project(), &KyProject::componentRemoved, m_controls, refill);
    }
    refillSourceLists();
    if (m_gateway)
        m_modeBox->setCurrentIndex(1);
    for (KyDBCFrameTreeItem* frame : frameItems())
        frame->setGatewayMode(m_gateway);
}

bool KyDBCTreeItem::startTrafficGeneration()
{
    KyProject* p = project();
    if (!p)
        return false;
    if (m_gateway) {
        const KyReference<KyDataSource> tx = p->getDataSourceMatching(m_txSourceId);
        if (!tx) {
            p->logMessage(QStringLiteral("ERROR: can start traffic-generator, no TX source"));
            return false;
        }
        const KyReference<KyDataSource> rx = p->getDataSourceMatching(m_rxSourceId);
        if (!rx) {
            p->logMessage(QStringLiteral("ERROR: can start traffic-generator, no RX source"));
            return false;
        }
        if (rx == tx) {
            p->logMessage(QStringLiteral("ERROR: can start traffic-generator, no RX and TX are the same"));
            return false;
        }
        const QMutexLocker locker(&m_gatewayTableMutex);
        m_gatewayTable.clear();
        for (KyDBCFrameTreeItem* frame : frameItems()) {
            if (!frame->isDisabled() && frame->message())
                m_gatewayTable.insert(frame->message(), frame);
        }
        {
            const QMutexLocker a(&m_forwardedAMutex);
            m_forwardedA.clear();
        }
        {
            const QMutexLocker b(&m_forwardedBMutex);
            m_forwardedB.clear();
        }
        const KySendToolGatewayRxTxThread::IdSet setA{&m_forwardedA, &m_forwardedAMutex};
        const KySendToolGatewayRxTxThread::IdSet setB{&m_forwardedB, &m_forwardedBMutex};
        m_rxTxThread = new KySendToolGatewayRxTxThread(this, rx.data(), tx.data(), setA, setB);
        m_rxTxThread->start(QThread::HighestPriority);
        if (m_duplex) {
            m_txRxThread = new KySendToolGatewayRxTxThread(this, tx.data(), rx.data(), setB, setA);
            m_txRxThread->start(QThread::HighestPriority);
        }
    } else {
        for (KyDBCFrameTreeItem* frame : frameItems()) {
            if (frame->isDisabled() || frame->interval() == 0)
                continue;
            frame->companion()->start(frame->interval());
            if (frame->startButton())
                frame->startButton()->setText(QStringLiteral("Stop"));
        }
    }
    m_running = true;
    updateControlsEnabled(false);
    return true;
}

void KyDBCTreeItem::stopThreads()
{
    for (KySendToolGatewayRxTxThread** thread : {&m_txRxThread, &m_rxTxThread}) {
        if (*thread) {
            (*thread)->stopAndWait();
            delete *thread;
            *thread = nullptr;
        }
    }
}

void KyDBCTreeItem::stopTrafficGeneration()
{
    stopThreads();
    m_running = false;
    updateControlsEnabled(m_editable);
    for (KyDBCFrameTreeItem* frame : frameItems()) {
        if (!frame->isDisabled())
            frame->stopSending();
        else
            frame->companion()->releaseSchedules();
    }
}

QList<KyDBCMessage*> KyDBCTreeItem::gatewayMessages()
{
    const QMutexLocker locker(&m_gatewayTableMutex);
    return m_gatewayTable.keys();
}

void KyDBCTreeItem::encodeForwardedFrame(KyDBCMessage* message, KySAEData* frame)
{
    const QMutexLocker locker(&m_gatewayTableMutex);
    if (KyDBCFrameTreeItem* item = m_gatewayTable.value(message))
        item->encodeForwardedFrame(frame);
}
