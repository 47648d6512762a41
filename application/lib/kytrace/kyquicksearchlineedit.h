#ifndef KYQUICKSEARCHLINEEDIT_H
#define KYQUICKSEARCHLINEEDIT_H

#include "kytrace_global.h"

#include <QtWidgets/QLineEdit>

// The quick search line of a trace view; hides itself when it loses the
// focus.
class KYTRACE_EXPORT KyQuickSearchLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit KyQuickSearchLineEdit(QWidget* parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

#endif // KYQUICKSEARCHLINEEDIT_H
