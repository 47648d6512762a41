#include "kycombobox.h"

#include <QtGui/QWheelEvent>

KyComboBox::KyComboBox(QWidget* parent) : QComboBox(parent) {}

KyComboBox::~KyComboBox() = default;

void KyComboBox::wheelEvent(QWheelEvent* event)
{
    // Ignored events propagate to the parent widget (the scroll area).
    event->ignore();
}
