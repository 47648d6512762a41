#ifndef KYDBCSIGNALLISTDIALOG_H
#define KYDBCSIGNALLISTDIALOG_H

#include "kydbc_global.h"
#include "kycandbc.h"
#include "kyreference.h"

#include <QtCore/QPoint>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class KyDBCFilterInterface;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// Lists every signal of one database (frame, signal, sender, cycle time,
// unit and, with a filter interface, whether the view blocks it) under a
// quick filter. Browsing: the owner shows a context menu for the selected
// signals (showContextMenuFor). Pick mode: Ok/Cancel, one signal is picked.
// Holds the database for its whole life. GUI thread.
class KYDBC_EXPORT KyDBCSignalListDialog : public QDialog
{
    Q_OBJECT
public:
    // filter may be null: the "Blocked" column is then hidden.
    KyDBCSignalListDialog(KyCANDBC* dbc, QWidget* parent, KyDBCFilterInterface* filter);
    ~KyDBCSignalListDialog() override;

    void setDBCFilterInterface(KyDBCFilterInterface* filter);
    // Ok and Cancel (Ok disabled until a row is current), single selection,
    // no context menu; activating a row accepts. Never left.
    void enablePickMode();
    // "Frame.Signal" of the picked row; empty until one is picked.
    QString getPickedSignalName() const { return m_pickedSignalName; }

signals:
    // point: global position; signal_list: "Frame.Signal" of each selected row.
    void showContextMenuFor(QPoint point, QStringList signal_list);

public slots:
    void updateList(QString quick_filter = QString());
    void showContextMenu(QPoint point);
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onItemActivated(QTreeWidgetItem* item, int column);

private:
    // The form "DBCSignalListDialog".
    QGridLayout* m_gridLayout;
    QLabel* m_quickFilterLabel;
    QLineEdit* m_quickFilterEdit;
    QTreeWidget* m_tree;
    QDialogButtonBox* m_buttonBox;

    KyReference<KyCANDBC> m_dbc;
    KyDBCFilterInterface* m_filter; // not owned, may be null
    QString m_pickedSignalName;
};

#endif // KYDBCSIGNALLISTDIALOG_H
