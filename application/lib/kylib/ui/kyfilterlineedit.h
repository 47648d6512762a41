#ifndef KYFILTERLINEEDIT_H
#define KYFILTERLINEEDIT_H

#include "kyfancylineedit.h"

// A filter field: placeholder "Filter" and an auto-hide clear button on the
// right side that empties the field. filterChanged is emitted only when the
// text really changed.
//
// GUI thread only.
class KYLIB_EXPORT KyFilterLineEdit : public KyFancyLineEdit
{
    Q_OBJECT
public:
    explicit KyFilterLineEdit(QWidget* parent = nullptr);

signals:
    void filterChanged(const QString& text);

private slots:
    void slotTextChanged();

private:
    QString m_lastFilterText;
};

#endif // KYFILTERLINEEDIT_H
