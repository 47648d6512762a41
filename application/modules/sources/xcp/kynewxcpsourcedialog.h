#ifndef KYNEWXCPSOURCEDIALOG_H
#define KYNEWXCPSOURCEDIALOG_H

// The "New XCP source" dialog: the master source list and the A2L file with
// its browse button. The descriptor fills the list and reads both after the
// dialog closed. GUI thread.

#include "kydialog.h"

#include <QtCore/QString>

class KyProject;
class QComboBox;
class QLineEdit;

namespace Ui {
class NewXCPSource;
}

class KyNewXCPSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    // The A2L chooser starts in the global setting "A2lSourceDirectory" or,
    // when that is empty, in the project's directory; the file edit shows
    // that directory at first.
    KyNewXCPSourceDialog(KyProject* project, QWidget* parent);
    ~KyNewXCPSourceDialog() override;

    QComboBox* masterSourceList() const;
    QLineEdit* a2lFileEdit() const;

private slots:
    // Lets the user choose an A2L file; a chosen file goes into the file
    // edit and its directory into "A2lSourceDirectory".
    void onBrowseButtonClicked();

private:
    Ui::NewXCPSource* m_ui;
    QString m_startDirectory;
};

#endif // KYNEWXCPSOURCEDIALOG_H
