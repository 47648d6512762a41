/*
 * Lets the line edit handle the key first, then hides it on Escape.
 */
#include "kytablineedit.h"

#include <QtGui/QKeyEvent>

KyTabLineEdit::KyTabLineEdit(QWidget* parent) : QLineEdit(parent) {}

KyTabLineEdit::~KyTabLineEdit() = default;

void KyTabLineEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        hide();
}
