#ifndef KYMARKERSDIALOG_H
#define KYMARKERSDIALOG_H

#include "kylib_global.h"

#include <QtCore/QList>
#include <QtWidgets/QDialog>

class KyProject;
class QCheckBox;
class QLineEdit;

// Edits the texts and bookmark switches of the project's ten markers. OK
// writes them into the project's marker list, Cancel leaves it unchanged;
// the project file is written by the project's next save.
class KYLIB_EXPORT KyMarkersDialog : public QDialog
{
    Q_OBJECT
public:
    // project: not owned, must outlive the dialog.
    KyMarkersDialog(KyProject* project, QWidget* parent = nullptr);
    ~KyMarkersDialog() override;

public slots:
    void onAccepted();
    void onRejected();

private:
    KyProject* m_project;
    QList<QLineEdit*> m_textEdits;   // row i: "marker<i>"
    QList<QCheckBox*> m_bookmarkBoxes;
};

#endif // KYMARKERSDIALOG_H
