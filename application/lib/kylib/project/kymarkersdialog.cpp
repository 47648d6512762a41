/*
 * Builds a grid with one row per marker, fills it from the project's marker list and copies the
 * rows back on acceptance. Row number, marker id and index in the two widget lists are the same
 * number, which is what ties the write-back to the construction. Nothing reaches the list while
 * the user is typing.
 */
#include "kymarkersdialog.h"

#include "kymarkerlist.h"
#include "kyproject.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

// Matches the ids marker0 to marker9 of KyMarkerList; a row beyond them would lose its input,
// since unknown ids change nothing there.
static constexpr int MarkerRows = 10;

static QString rowMarkerId(int row)
{
    return QStringLiteral("marker") + QString::number(row);
}

KyMarkersDialog::KyMarkersDialog(KyProject* project, QWidget* parent) : QDialog(parent), m_project(project)
{
    setWindowTitle(QStringLiteral("Markers"));
    resize(532, 472);

    auto* box = new QGroupBox(QStringLiteral("Marker list"), this);
    auto* grid = new QGridLayout(box);
    const KyReference<KyMarkerList> markers = m_project ? m_project->getMarkerList() : KyReference<KyMarkerList>();
    for (int row = 0; row < MarkerRows; ++row) {
        // The ampersand stands before the digit, so row 3 reads "Marker&3" and Alt+3 moves to its
        // line edit through the buddy.
        auto* label = new QLabel(QStringLiteral("Marker&") + QString::number(row), box);
        auto* edit = new QLineEdit(box);
        auto* check = new QCheckBox(QStringLiteral("Set bookmark"), box);
        label->setBuddy(edit);
        if (markers) {
            edit->setText(markers->getMarkerText(rowMarkerId(row)));
            check->setChecked(markers->getMarkerDoBookmark(rowMarkerId(row)));
        }
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(check, row, 2);
        m_textEdits.append(edit);
        m_bookmarkBoxes.append(check);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::accepted, this, &KyMarkersDialog::onAccepted);
    connect(this, &QDialog::rejected, this, &KyMarkersDialog::onRejected);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(buttons);
}

KyMarkersDialog::~KyMarkersDialog() = default;

void KyMarkersDialog::onAccepted()
{
    // Fetched again instead of kept from the constructor, so the write goes to the list the
    // project holds now.
    const KyReference<KyMarkerList> markers = m_project ? m_project->getMarkerList() : KyReference<KyMarkerList>();
    if (!markers)
        return;
    for (int row = 0; row < MarkerRows; ++row)
        markers->setMarkerText(rowMarkerId(row), m_textEdits.at(row)->text(), m_bookmarkBoxes.at(row)->isChecked());
}

void KyMarkersDialog::onRejected()
{
    // The list keeps its values.
}
