#ifndef KYCANDBCSETUPWIDGET_H
#define KYCANDBCSETUPWIDGET_H

#include "kytrace_global.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class KyDBCComponent;
class KyProject;
class QComboBox;

// The database chooser shown when a trace is created: "<without database>",
// the project's network databases and "Browse..." (a file loaded and added
// to the project when chosen). GUI thread.
class KYTRACE_EXPORT KyCANDBCSetupWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyCANDBCSetupWidget(KyProject* project, QWidget* parent = nullptr);

    // The chosen component; a browsed file is loaded and added to the
    // project here. Null for "<without database>" or a cancelled browse.
    KyDBCComponent* getDBCComponent();
    QComboBox* comboBox() const { return m_combo; }

private:
    KyProject* m_project;
    QComboBox* m_combo;
};

#endif // KYCANDBCSETUPWIDGET_H
