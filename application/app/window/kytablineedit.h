#ifndef KYTABLINEEDIT_H
#define KYTABLINEEDIT_H

#include <QtWidgets/QLineEdit>

// The rename editor shown over a workspace tab; Esc hides it without
// committing.
class KyTabLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit KyTabLineEdit(QWidget* parent = nullptr);
    ~KyTabLineEdit() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

#endif // KYTABLINEEDIT_H
