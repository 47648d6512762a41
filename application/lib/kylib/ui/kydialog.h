#ifndef KYDIALOG_H
#define KYDIALOG_H

#include "kylib_global.h"

#include <QtWidgets/QDialog>

// Base of the system's dialogs.
class KYLIB_EXPORT KyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KyDialog(QWidget* parent = nullptr);
    ~KyDialog() override;
};

#endif // KYDIALOG_H
