#ifndef KYDBCTREEITEMS_H
#define KYDBCTREEITEMS_H

// The three levels of the traffic generator's tree: a signal-database
// component (with its gateway), a message of it and a signal of the message.
// Items, their widgets and companions live in the GUI thread; the gateway
// threads read the signal values and Tx marks (atomics) and take the gateway
// table under its mutex.

#include "kydbcframetreeitembuddy.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtWidgets/QTreeWidgetItem>

#include <atomic>

class KyCANDBCTreeWidget;
class KyDBCMessage;
class KyDBCSignal;
class KySAEDBCComponent;
class KySAEData;
class KySendToolGatewayRxTxThread;
class KySource;
class QCheckBox;
class QComboBox;
class QDomDocument;
class QDomElement;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

class KyDBCSignalTreeItem : public QTreeWidgetItem
{
public:
    enum { Type = 1101 };
    explicit KyDBCSignalTreeItem(KyDBCSignal* signal);
    ~KyDBCSignalTreeItem() override;

    KyDBCSignal* signal() const { return m_signal.data(); }
    KyDBCSignalTreeItemBuddy* companion() const { return m_companion.data(); }
    // Physical value; any thread.
    double value() const { return m_value.load(std::memory_order_relaxed); }
    bool isTransmit() const { return m_transmit.load(std::memory_order_relaxed); }
    bool isGateway() const { return m_gateway; }
    bool isAscii() const { return m_ascii; }
    QSlider* slider() const { return m_slider; }
    QCheckBox* rxTxBox() const { return m_rxTxBox; }
    int shift() const { return m_shift; }

    void setValue(double v);
    void setSliderFromValue(double v);
    void setSliderValue(int n);
    void updateValueText();
    void setGatewayMode(bool gateway);
    void setTransmit(bool on);

private:
    void onSliderMoved(int n);
    bool useRawValues() const;

    KyReference<KyDBCSignal> m_signal;
    KyReference<KyDBCSignalTreeItemBuddy> m_companion;
    std::atomic<double> m_value{0.0};
    std::atomic<bool> m_transmit{false};
    bool m_gateway = false;
    bool m_ascii = false;
    int m_shift = 0;
    QSlider* m_slider = nullptr;   // in the item's widget (column 4)
    QCheckBox* m_rxTxBox = nullptr;
};

class KyDBCFrameTreeItem : public QTreeWidgetItem
{
public:
    enum { Type = 1100 };
    KyDBCFrameTreeItem(KySAEDBCComponent* component, KyDBCMessage* message);
    ~KyDBCFrameTreeItem() override;

    KySAEDBCComponent* component() const { return m_component.data(); }
    KyDBCMessage* message() const { return m_message.data(); }
    KyDBCFrameTreeItemBuddy* companion() const { return m_companion.data(); }
    int interval() const { return m_interval; }
    bool isSendingAllowed() const { return m_sendingAllowed; }
    bool isGatewayMode() const { return m_gatewayMode; }
    bool isItemDisabled() const { return isDisabled(); }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* sendButton() const { return m_sendButton; }
    QList<KyDBCSignalTreeItem*> signalItems() const;

    void setInterval(int ms);
    void toggleStartStop();
    void stopSending();
    void setGatewayMode(bool gateway);
    KyDBCSignalTreeItem* findSignalItem(const QString& name) const;
    // Creates the signal items still missing and relays their value changes.
    void addSignalItems();
    void applyProjectState(KyProject::State state, bool livePlayback);

    // Rewrites the Tx-marked signals in the first 8 bytes of frame. Gateway
    // threads, under the database item's table mutex.
    void encodeForwardedFrame(KySAEData* frame);

    void load(QDomElement& element);
    void save(QDomDocument& document, QDomElement& element);

private:
    void chooseCompanion();
    void updateButtons();

    KyReference<KySAEDBCComponent> m_component;
    KyReference<KyDBCMessage> m_message;
    KyReference<KyDBCFrameTreeItemBuddy> m_companion;
    QPushButton* m_startButton = nullptr; // in the item's widget (column 4)
    QPushButton* m_sendButton = nullptr;
    int m_interval = 0;
    bool m_sendingAllowed = false;
    bool m_gatewayMode = false;
};

class KyDBCTreeItem : public QTreeWidgetItem
{
public:
    enum { Type = 1099 };
    // component may be null (loading names a missing component); such an
    // item is held inert.
    explicit KyDBCTreeItem(KySAEDBCComponent* component);
    ~KyDBCTreeItem() override;

    KySAEDBCComponent* component() const { return m_component.data(); }
    QList<KyDBCFrameTreeItem*> frameItems() const;

    KyDBCFrameTreeItem* addMessage(KyDBCMessage* message);
    void removeMessage(KyDBCMessage* message);
    bool hasMessage(KyDBCMessage* message) const;
    QList<KyDBCMessage*> messages() const;
    KyDBCFrameTreeItem* findFrameItem(KyDBCMessage* message) const;
    void sendMessage(KyDBCMessage* message);
    void sendAll();
    void applyProjectState(KyProject::State state);

    // Gateway.
    void setupGatewayControls();
    // False when the gateway cannot start (logged); the item stays stopped.
    bool startTrafficGeneration();
    void stopTrafficGeneration();
    bool isRunning() const { return m_running; }
    bool isGatewayThreadRunning() const { return m_rxTxThread != nullptr; }
    void encodeForwardedFrame(KyDBCMessage* message, KySAEData* frame);
    // Messages the running gateway rewrites (any thread).
    QList<KyDBCMessage*> gatewayMessages();
    // Deletes frame, first taking it out of the running gateway's table.
    void deleteFrameItem(KyDBCFrameTreeItem* frame);

    bool isGateway() const { return m_gateway; }
    bool isDuplex() const { return m_duplex; }
    quint64 rxSourceId() const { return m_rxSourceId; }
    quint64 txSourceId() const { return m_txSourceId; }
    QComboBox* modeBox() const { return m_modeBox; }
    QComboBox* rxBox() const { return m_rxBox; }
    QComboBox* txBox() const { return m_txBox; }
    QCheckBox* duplexBox() const { return m_duplexBox; }

    void load(QDomElement& element);
    void save(QDomDocument& document, QDomElement& element);

private:
    KyProject* project() const;
    void fillSourceList(QComboBox* list, QList<KyReference<KySource>>& sources, quint64 selectedId);
    void refillSourceLists();
    void updateControlsEnabled(bool enabled);
    void stopThreads();

    friend class KySendToolGatewayRxTxThread;

    KyReference<KySAEDBCComponent> m_component;
    QWidget* m_controls = nullptr; // in the item's widget (column 4)
    QComboBox* m_modeBox = nullptr;
    QComboBox* m_rxBox = nullptr;
    QComboBox* m_txBox = nullptr;
    QCheckBox* m_duplexBox = nullptr;
    QLabel* m_modeLabel = nullptr;
    QLabel* m_rxLabel = nullptr;
    QLabel* m_txLabel = nullptr;
    QList<KyReference<KySource>> m_rxSources;
    QList<KyReference<KySource>> m_txSources;
    bool m_gateway = false;
    bool m_duplex = false;
    bool m_editable = true;
    bool m_running = false;
    quint64 m_rxSourceId = ~quint64(0);
    quint64 m_txSourceId = ~quint64(0);
    KySendToolGatewayRxTxThread* m_rxTxThread = nullptr; // owned
    KySendToolGatewayRxTxThread* m_txRxThread = nullptr; // owned
    // Forwarded ids: A of the Rx-to-Tx direction, B of Tx-to-Rx.
    QSet<quint32> m_forwardedA, m_forwardedB;
    QMutex m_forwardedAMutex, m_forwardedBMutex;
    // message -> frame item of the running gateway.
    QHash<KyDBCMessage*, KyDBCFrameTreeItem*> m_gatewayTable;
    QMutex m_gatewayTableMutex;
};

#endif // KYDBCTREEITEMS_H
