#ifndef KYCANSENDTOOL_H
#define KYCANSENDTOOL_H

// The traffic generator dialog of one project: database messages collected
// in a tree and sent once, periodically or as a gateway, and raw CAN, CAN FD,
// LIN or J1939 frames typed as text. Settings in "CANSendTool.settings" of
// the project folder. GUI thread.

#include "kydialog.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyCANDBC;
class KyCANDBCTreeWidget;
class KyCANSendToolQMLProxy;
class KyComponent;
class KyDBCComponent;
class KyDBCMessage;
class KyDBCTreeItem;
class KySAEDBCComponent;
class KySource;
class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class KyCANSendTool : public KyDialog
{
    Q_OBJECT
public:
    KyCANSendTool(QWidget* parent, KyProject* project);
    ~KyCANSendTool() override;

    KyCANSendToolQMLProxy* getQMLProxy() const { return m_proxy; }
    KyProject* project() const { return m_project.data(); }
    bool isRunning() const { return m_running; }
    bool isShown() const { return m_visible; }

    void addMessage(KyDBCMessage* message);
    bool hasMessage(KyDBCMessage* message) const;
    void removeMessage(KyDBCMessage* message);
    QList<KyDBCMessage*> messages() const;
    void stopTrafficGeneration();
    void stopRawTransmit();

    void loadSettings();
    void saveSettings();
    static QString settingsFileName() { return QStringLiteral("CANSendTool.settings"); }

    KyCANDBCTreeWidget* tree() const { return m_tree; }
    QTimer* rawTransmitTimer() const { return m_rawTimer; }

signals:
    void trafficGenerationStarted(bool active);
    void visibilityChanged(bool);
    void messageAdded();
    void messageRemoved();

public slots:
    void onDBCComponentAdded(KyDBCComponent* dbc_component);
    void onComponentRemoved(KyComponent* component);
    void onSourceAdded(KySource* source);
    void onDBCComboIndexChanged(int index);
    void onAddButtonClicked();
    void startStopTrafficGeneration();
    void onSendButtonClicked();
    void onTxButtonClicked();
    void txFrame();
    void onPickSignalButtonClicked();
    void onProjectStateChanged(KyProject::State prev_state, KyProject::State new_state);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    void refillDatabaseList();
    void refillTxSourceList();
    void rebuildMessageCompleter();
    void connectCompanionToProxy(KyDBCTreeItem* item);
    KySAEDBCComponent* componentOf(KyDBCMessage* message) const;
    // Whether item's messages reach a bus: its database is attached to a
    // source, or it runs as a gateway between chosen sources.
    static bool canSend(KyDBCTreeItem* item);
    // The status text under the tree: which databases in it reach no bus.
    void updateStatus();
    void log(const QString& text);

    KyReference<KyProject> m_project;
    QList<KyReference<KySAEDBCComponent>> m_dbcComponents;
    QList<KyReference<KySource>> m_txSources;
    KyReference<KyCANDBC> m_currentDBC;
    QCompleter* m_completer = nullptr;
    bool m_running = false;
    bool m_visible = false;
    QTimer* m_rawTimer = nullptr;
    KyCANSendToolQMLProxy* m_proxy = nullptr;

    QComboBox* m_dbcComboBox = nullptr;
    QLineEdit* m_frameSearchEdit = nullptr;
    QPushButton* m_pickSignalButton = nullptr;
    QPushButton* m_addButton = nullptr;
    KyCANDBCTreeWidget* m_tree = nullptr;
    QCheckBox* m_useRawValues = nullptr;
    QCheckBox* m_startOnRecord = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_startStopButton = nullptr;
    QPushButton* m_sendButton = nullptr;
    QComboBox* m_txSourceBox = nullptr;
    QLineEdit* m_idEdit = nullptr;
    QLineEdit* m_dataEdit = nullptr;
    QLineEdit* m_periodEdit = nullptr;
    QPushButton* m_txButton = nullptr;
};

#endif // KYCANSENDTOOL_H
