// The graph's two curve dialogs, built as their designer forms would.
#include "kygraphdialogs.h"

#include <QtCore/QtNumeric>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

// Builds two small dialogs in code and checks the texts typed into the second. The first offers
// one number with Ok and Cancel. The second creates five line edits in the order of keys(), so
// that index i means the same setting in both. Neither constructor fills in values or calls
// acceptValue; code that opens the Kalman dialog has to do both through the edits and the button
// box.
KyGraphAdjustDialog::KyGraphAdjustDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AdjustMaxMinDialog"));
    resize(285, 78);
    setWindowTitle(tr("Adjust minimum/maximum"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    label = new QLabel(tr("Minimum/Maximum:"), this);
    label->setObjectName(QStringLiteral("minMaxLabel"));
    grid->addWidget(label, 0, 0);
    spinBox = new QDoubleSpinBox(this);
    spinBox->setObjectName(QStringLiteral("minMaxSpinBox"));
    spinBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // QDoubleSpinBox stops at 99.99 by default and would clamp larger values set later.
    spinBox->setMaximum(10000000.0);
    grid->addWidget(spinBox, 0, 1);
    label->setBuddy(spinBox);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttonBox, 1, 0, 1, 2);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Its order must match the rows in the constructor, because edit(i) belongs to entry i.
const QList<QPair<QString, QString>>& KyGraphKalmanDialog::keys()
{
    static const QList<QPair<QString, QString>> list = {
        { QStringLiteral("K_dt"), QStringLiteral("0.1") }, { QStringLiteral("K_A"), QStringLiteral("1") },
        { QStringLiteral("K_C"), QStringLiteral("1") },    { QStringLiteral("K_Q"), QStringLiteral("5") },
        { QStringLiteral("K_R"), QStringLiteral("42") },
    };
    return list;
}

// The checks run from general to specific, and the first that fails gives the reason. K_Q accepts
// 0 while K_R refuses it. The value is written even on refusal, for example 0 for "abc", so
// callers must look at the result first.
bool KyGraphKalmanDialog::acceptValue(const QString& key, const QString& text, double& value, QString* error)
{
    const auto refuse = [&](const QString& why) {
        // The reason is optional; a null error only drops the text. K_R with "0" gives: K_R "0"
        // refused: must be above 0.
        if (error)
            *error = key + QStringLiteral(" \"") + text + QStringLiteral("\" refused: ") + why;
        return false;
    };
    bool ok = false;
    value = text.toDouble(&ok);
    // "inf" and "nan" convert with ok set; a number beyond the double range
    // does not.
    if (!ok)
        return refuse(QStringLiteral("not a number"));
    if (!qIsFinite(value))
        return refuse(QStringLiteral("not a finite number"));
    // The limit itself is allowed: 1e100 passes, -1e101 does not.
    if (qAbs(value) > MaximumMagnitude)
        return refuse(QStringLiteral("magnitude above 1e100"));
    if (key == QLatin1String("K_Q") && !(value >= 0))
        return refuse(QStringLiteral("must not be negative"));
    if (key == QLatin1String("K_R") && !(value > 0))
        return refuse(QStringLiteral("must be above 0"));
    return true;
}

KyGraphKalmanDialog::KyGraphKalmanDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KalmanFilterSettingsDialog"));
    resize(400, 198);
    setWindowTitle(tr("Dialog"));
    auto* form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    const struct { const char* label; const char* labelText; const char* edit; } rows[] = {
        { "discreteTimeStepLabel", "Discrete time step (s):", "discreteTimeStepLineEdit" },
        { "systemDynamicMatrixLabel", "System dynamic matrix (A):", "kA_lineEdit" },
        { "outputMatrixC", "Output matrix  (C):", "kC_lineEdit" },
        { "processNoiseCovarianceQ", "Process noise  covariance (Q):", "kQ_lineEdit" },
        { "measurementNoiseCovarianceR", "Measurement noise covariance (R):", "kR_lineEdit" },
    };
    for (const auto& row : rows) {
        auto* label = new QLabel(tr(row.labelText), this);
        label->setObjectName(QLatin1String(row.label));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(row.edit));
        label->setBuddy(edit);
        form->addRow(label, edit);
        // The position in m_edits is the only link between a field and its key, so a new row needs
        // a new entry at the same place in keys().
        m_edits << edit;
    }
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Reset | QDialogButtonBox::Close,
                                     Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    form->addRow(buttonBox);
    // Close has the reject role and ends the dialog through rejected. Apply and Reset emit neither
    // of these two signals, so their clicks must be connected through buttonBox.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
