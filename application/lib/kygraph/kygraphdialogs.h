#ifndef KYGRAPHDIALOGS_H
#define KYGRAPHDIALOGS_H

#include "kygraph_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtWidgets/QDialog>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

// "Adjust minimum/maximum": one value with Ok and Cancel.
class KYGRAPH_EXPORT KyGraphAdjustDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KyGraphAdjustDialog(QWidget* parent = nullptr);
    QLabel* label;
    QDoubleSpinBox* spinBox;
    QDialogButtonBox* buttonBox;
};

// The Kalman filter settings of one signal: time step, A, C, Q and R with
// Apply, Reset and Close.
class KYGRAPH_EXPORT KyGraphKalmanDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KyGraphKalmanDialog(QWidget* parent = nullptr);
    // Keys in field order with their defaults.
    static const QList<QPair<QString, QString>>& keys();
    // The number a field's text gives, or false with the reason in *error:
    // not a number, not finite, larger in magnitude than MaximumMagnitude
    // (the filter squares dt, A and C each step, and such values overflow
    // to inf within a few samples), or Q < 0, or R <= 0 (with them the
    // filter divides by zero).
    static bool acceptValue(const QString& key, const QString& text, double& value, QString* error = nullptr);
    static constexpr double MaximumMagnitude = 1e100;
    QLineEdit* edit(int i) const { return m_edits.at(i); }
    QDialogButtonBox* buttonBox;

private:
    QList<QLineEdit*> m_edits;
};

#endif // KYGRAPHDIALOGS_H
