#ifndef KYCANDBCSETUPWIDGET_H
#define KYCANDBCSETUPWIDGET_H

#include "kydbc_global.h"
#include "kydbccomponent.h"
#include "kyreference.h"

#include <QtWidgets/QWidget>

class KyProject;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

// The database chooser that the dialogs creating or configuring sources and
// traces embed: "<without database>", the project's network databases (item
// data: the file path), or a database file typed or browsed to, loaded into
// the project when asked for. GUI thread.
class KYDBC_EXPORT KyCANDBCSetupWidget : public QWidget
{
    Q_OBJECT
public:
    // project: not owned, may be null (then only "<without database>").
    explicit KyCANDBCSetupWidget(KyProject* project);
    ~KyCANDBCSetupWidget() override;

    // The chosen database component, or null. A typed path of an existing
    // file that no component of the project has is loaded through the
    // database factory and added to the project.
    KyReference<KyDBCComponent> getDBCComponent();

public slots:
    void onBrowseButtonClicked();

private:
    // The form "SelectCanDatabse".
    QGridLayout* m_gridLayout;
    QLabel* m_label;
    QComboBox* m_dbcSelect;
    QPushButton* m_browseButton;

    KyProject* m_project; // not owned
};

#endif // KYCANDBCSETUPWIDGET_H
