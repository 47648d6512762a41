// KyXCPCheckBoxDelegate: the "*" column of the A2L explorer's tree; its check
// box selects a measurement (all its elements), an array element or a
// characteristic in the XCP source through KyXCPA2lTreeModel. GUI thread.
#ifndef KYXCPCHECKBOXDELEGATE_H
#define KYXCPCHECKBOXDELEGATE_H

#include "kyxcp_global.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemDelegate>

class QCheckBox;
class KyXCPA2lTreeModel;

class KYXCP_EXPORT KyXCPCheckBoxDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit KyXCPCheckBoxDelegate(QObject* parent = nullptr);
    ~KyXCPCheckBoxDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A check box for measurements, elements and characteristics; none else.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // A click (press and release) on the check box flips the open editor,
    // which selects or deselects. Never consumes the event.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    // Whether the node shows checked: a measurement with element rows when
    // every element is selected, any other node by its own column-1 value.
    static bool isChecked(const QModelIndex& index);
    void onToggled(KyXCPA2lTreeModel* model, const QPersistentModelIndex& index, bool checked) const;

    // The check box created last; null once the view destroyed it.
    mutable QPointer<QCheckBox> m_editor;
    // A mouse press landed in a check box's click area.
    bool m_pressed = false;
    // Set while the delegate writes a check state into its editor: the
    // toggled handler then does nothing.
    mutable bool m_updating = false;
};

#endif // KYXCPCHECKBOXDELEGATE_H
