#ifndef KYCOMBOBOX_H
#define KYCOMBOBOX_H

#include "kylib_global.h"

#include <QtWidgets/QComboBox>

// Combo box that leaves the mouse wheel to the view around it (a property
// page scrolls instead of the selection changing under the pointer).
class KYLIB_EXPORT KyComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit KyComboBox(QWidget* parent = nullptr);
    ~KyComboBox() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

#endif // KYCOMBOBOX_H
