#ifndef KYSEARCHDIALOG_H
#define KYSEARCHDIALOG_H

#include "kydialog.h"
#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KyComponent;
class KyDBCComponent;
class KyGraphPresenterInterface;
class KyProject;
class KySession;
class KySessionGroup;
class KySource;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

// The search dialog: free text (tab 0) or a JavaScript expression (tab 1),
// the session (the group itself or one of its sessions), the source, and the
// graph presenter that receives the result curve. Made per search and run
// modally through KyDialogRunner; the project reads the choices afterwards.
//
// Widgets carry object names for the dialog seam: "tabs", "freeTextComboBox",
// "expressionComboBox", "dbcComboBox", "pickSignalButton",
// "stateChangeCheckBox", "graphComboBox", "sessionComboBox",
// "sourceComboBox", "closeButton", "searchButton".
class KYLIB_EXPORT KySearchDialog : public KyDialog
{
    Q_OBJECT
public:
    KySearchDialog(KyProject* project, KySessionGroup* group, KySession* session, QWidget* parent);
    ~KySearchDialog() override;

    // tab 0 or 1: the combo box's items become entries, its text empty.
    void setHistory(int tab, const QStringList& entries);
    int getSearchType() const;
    QString getSearchText() const;
    bool isTriggerOnConditionStateChange() const;
    void setTriggerOnConditionStateChange(bool on);
    // Null for the group entry.
    KySession* getSelectedSession() const;
    // Null for "All sources".
    KySource* getSelectedSource() const;
    // Null without graph presenters or for "None".
    KyGraphPresenterInterface* getSelectedGraphInterface() const;
    // 0 without graph presenters, -1 for "None", else the presenter's id.
    qint64 getSelectedPresenterId() const;
    void setSelectedPresenter(KyComponent* presenter);

public slots:
    void onEditTextChanged(QString text);
    void onSessionSelected(int index);
    void onPickDBCSignal();
    void onCurrentTabChanged(int index);

private:
    QComboBox* textComboBox(int tab) const;

    KyReference<KyProject> m_project;
    KyReference<KySessionGroup> m_group;
    QList<KyReference<KySession>> m_sessions;
    // First entry null ("None").
    QList<KyReference<KyComponent>> m_graphPresenters;
    QList<KyReference<KySource>> m_sources;
    QList<KyReference<KyDBCComponent>> m_dbcs;

    QTabWidget* m_tabs;
    QComboBox* m_freeText;
    QComboBox* m_expression;
    QComboBox* m_dbc;
    QPushButton* m_pickSignal;
    QCheckBox* m_stateChange;
    QLabel* m_infoLabel;
    QLabel* m_graphLabel;
    QComboBox* m_graph;
    QComboBox* m_session;
    QComboBox* m_source;
    QPushButton* m_close;
    QPushButton* m_search;
};

#endif // KYSEARCHDIALOG_H
