#ifndef KYEXCLUSIONOFLIABILITYDIALOG_H
#define KYEXCLUSIONOFLIABILITYDIALOG_H

#include "kydialog.h"

class QCheckBox;
class QDialogButtonBox;
class QTextBrowser;

// "Exclusion of liability": the notice, the check box "Do not show this
// message again" ("doNotShowCheckBox") and OK / Abort ("buttonBox"). Each
// toggle of the check box sets the global switch "doNotShowThisMessageAgain"
// in memory only.
class KyExclusionOfLiabilityDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyExclusionOfLiabilityDialog(QWidget* parent = nullptr);
    ~KyExclusionOfLiabilityDialog() override;

    QCheckBox* doNotShowCheckBox() const { return m_doNotShow; }

private slots:
    void onDoNotShowToggled(bool checked);

private:
    QTextBrowser* m_text = nullptr;
    QCheckBox* m_doNotShow = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

#endif // KYEXCLUSIONOFLIABILITYDIALOG_H
