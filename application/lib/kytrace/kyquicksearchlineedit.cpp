#include "kyquicksearchlineedit.h"

KyQuickSearchLineEdit::KyQuickSearchLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void KyQuickSearchLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    hide();
}
