#ifndef KYSCRIPTTRIGGEREDITDIALOG_H
#define KYSCRIPTTRIGGEREDITDIALOG_H

#include "kylib_global.h"

#include <QtWidgets/QDialog>

class KyComboBox;
class KyJSEditWidget;
class KyScriptTrigger;
class QDialogButtonBox;
class QLabel;
class QPushButton;

// Edits the init script, the body and (for "Log event" / "Set bookmark") the
// reset condition of an expression trigger, one part at a time; form
// "TriggerEditDialog". The text shown goes into the trigger whenever the
// part changes and however the dialog closes. The trigger outlives the
// modal dialog.
class KYLIB_EXPORT KyScriptTriggerEditDialog : public QDialog
{
    Q_OBJECT
public:
    KyScriptTriggerEditDialog(KyScriptTrigger* trigger, QWidget* parent = nullptr);
    ~KyScriptTriggerEditDialog() override;

    // Index of the part shown: 0 init, 1 body, 2 reset condition.
    int currentPart() const { return m_part; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void store();
    void switchPart(int index);

    KyScriptTrigger* m_trigger; // not owned
    int m_part = 1;
    QLabel* m_parameterLabel;
    KyComboBox* m_partComboBox;
    QPushButton* m_verifyButton;
    KyJSEditWidget* m_editor;
    QDialogButtonBox* m_buttonBox;
};

#endif // KYSCRIPTTRIGGEREDITDIALOG_H
