// The value table's editor delegate. GUI thread.
#include "kymaptableedititemdelegate.h"

#include <QtGui/QDoubleValidator>
#include <QtWidgets/QLineEdit>

QWidget* KyMapTableEditItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                  const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    auto* validator = new QDoubleValidator(editor);
    validator->setLocale(QLocale::c());
    editor->setValidator(validator);
    return editor;
}
