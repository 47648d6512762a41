#include "kyquicksearchlineedit.h"

#include <QtGui/QFocusEvent>

KyQuickSearchLineEdit::KyQuickSearchLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void KyQuickSearchLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The window losing activation (also while a popup menu shows, such as
    // the trace's own menu that opened this line) is no reason to close:
    // the focus comes back here with the window.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        hide();
}
