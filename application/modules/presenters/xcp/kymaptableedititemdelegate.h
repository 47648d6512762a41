// KyMapTableEditItemDelegate: the value table's editor, a line edit that
// takes floating-point numbers with a point as decimal separator whatever
// the user's locale is. GUI thread only.
#ifndef KYMAPTABLEEDITITEMDELEGATE_H
#define KYMAPTABLEEDITITEMDELEGATE_H

#include <QtWidgets/QItemDelegate>

class KyMapTableEditItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};

#endif // KYMAPTABLEEDITITEMDELEGATE_H
