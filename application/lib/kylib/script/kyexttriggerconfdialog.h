#ifndef KYEXTTRIGGERCONFDIALOG_H
#define KYEXTTRIGGERCONFDIALOG_H

#include "kylib_global.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QItemDelegate>

class KyScriptTrigger;
class KySource;
class QAction;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QPushButton;
class QRegExpValidator;
class QTableWidget;
class QTableWidgetItem;

// Editor of a parameter-name cell: a line edit that only takes identifiers
// (a letter or "_" first, then letters, digits and "_").
class KYLIB_EXPORT KyJSVarEditItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit KyJSVarEditItemDelegate(QObject* parent = nullptr);
    ~KyJSVarEditItemDelegate() override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    QRegExpValidator* m_validator; // Qt child
};

// The sources of an extended-mode expression trigger with their parameter
// names (one row per source, the watched source first) and the
// synchronisation switch; form "ExtTriggerConfDialog". Every change goes to
// the live trigger at once, so closing keeps everything. Cells carry their
// source's object id under Qt::UserRole. The trigger outlives the dialog.
class KYLIB_EXPORT KyExtTriggerConfDialog : public QDialog
{
    Q_OBJECT
public:
    KyExtTriggerConfDialog(KyScriptTrigger* trigger, QWidget* parent = nullptr);
    ~KyExtTriggerConfDialog() override;

public slots:
    void onCustomContextMenuRequested(QPoint pos);

private:
    void fillRow(int row, KySource* source);
    void updateFillers();
    void setHeaders();
    KySource* sourceOf(const QTableWidgetItem* item) const;
    QTableWidgetItem* newItem(const QString& text, KySource* source, bool editable) const;
    void addSource();
    void removeSource();
    void renameParameter(QTableWidgetItem* item);
    void resetToDefaults();

    KyScriptTrigger* m_trigger; // not owned
    QComboBox* m_sourceComboBox;
    QPushButton* m_addButton;
    QTableWidget* m_table;
    QCheckBox* m_synchronizeCheckBox;
    QPushButton* m_removeButton;
    QDialogButtonBox* m_buttonBox;
    QAction* m_resetAction;
    QAction* m_resizeAction;
    QAction* m_deleteAction;
    bool m_filling = false;
};

#endif // KYEXTTRIGGERCONFDIALOG_H
