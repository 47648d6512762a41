#ifndef KYQUITQUESTIONDIALOG_H
#define KYQUITQUESTIONDIALOG_H

#include "kydialog.h"

class QCheckBox;

// "Quit Pelkora?": Yes accepts, No rejects; the check box asks not to be
// asked again ("doNotAskCheckBox").
class KyQuitQuestionDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyQuitQuestionDialog(QWidget* parent = nullptr);
    ~KyQuitQuestionDialog() override;

    bool doNotAskAgain() const;

private:
    QCheckBox* m_doNotAsk = nullptr;
};

#endif // KYQUITQUESTIONDIALOG_H
