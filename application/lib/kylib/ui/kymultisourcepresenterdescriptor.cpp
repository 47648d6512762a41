/*
 * Makes presenters that show several sources, either from a dialog or from a project file element.
 * On creation the project's source list is copied once, filtered by compatibility into list rows,
 * and the selected rows are mapped back to that copy. Both routes end in the subclass's
 * createPresenter, with the chosen sources or with an empty list, and then in a shared helper that
 * completes the presenter.
 */
#include "kymultisourcepresenterdescriptor.h"

#include "kydialog.h"
#include "kydialogrunner.h"
#include "kypresenter.h"
#include "kypresenterdescriptor_p.h"
#include "kyproject.h"
#include "kysource.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

using namespace KyPresenterDescriptorHelpers;

namespace {

// "MultiSelectSourceDialog": label, multi-selection list, property
// placeholder, OK / Cancel.
struct MultiSelectSourceDialog
{
    QListWidget* listWidget = nullptr;
    QWidget* placeholder = nullptr;

    // The widgets are parented to the dialog, which deletes them, so the two pointers here are
    // valid no longer than the dialog.
    explicit MultiSelectSourceDialog(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("MultiSelectSourceDialog"));
        dialog->resize(289, 253);
        dialog->setModal(true);
        auto* grid = new QGridLayout(dialog);
        grid->setSizeConstraint(QLayout::SetFixedSize);
        auto* label = new QLabel(QObject::tr("&Select source:"), dialog);
        label->setObjectName(QStringLiteral("label"));
        grid->addWidget(label, 0, 0);
        listWidget = new QListWidget(dialog);
        listWidget->setObjectName(QStringLiteral("sourceListWidget"));
        listWidget->setSelectionMode(QAbstractItemView::MultiSelection);
        grid->addWidget(listWidget, 1, 0);
        placeholder = addPlaceholderAndButtons(dialog, grid, label, listWidget, 1);
    }
};

} // namespace

KyMultiSourcePresenterDescriptor::KyMultiSourcePresenterDescriptor(const QString& name, const QString& description)
    : KyPresenterDescriptor(name, description)
{
}

KyMultiSourcePresenterDescriptor::~KyMultiSourcePresenterDescriptor() = default;

KyPresenter* KyMultiSourcePresenterDescriptor::create(KyProject* project, QWidget* parent)
{
    // A copy, so the indexes stored in the rows stay valid while the dialog runs, even if the
    // project's own list changes meanwhile. A null project gives an empty list and ends in the
    // error below.
    const QList<KyReference<KySource>> sources = project ? project->getSourceList() : QList<KyReference<KySource>>();
    if (sources.isEmpty()) {
        reportError(parent, tr("No sources in the project, not possible to add presenter"));
        return nullptr;
    }

    KyDialog dialog(parent);
    MultiSelectSourceDialog ui(&dialog);
    dialog.setWindowTitle(tr("New ") + getDescription());

    for (int i = 0; i < sources.size(); ++i) {
        KySource* source = sources.at(i).data();
        // No presenter exists yet, so compatibility is asked with null in its place.
        if (!isSourceCompatible(source, nullptr))
            continue;
        auto* item = new QListWidgetItem(source->getIcon(), source->getObjectText(), ui.listWidget);
        // The row number can differ from the source index because incompatible sources get no row.
        // With sources 0, 1, 2 and 1 rejected, rows 0 and 1 carry 0 and 2.
        item->setData(Qt::UserRole, i);
    }
    if (ui.listWidget->count() == 0) {
        reportError(parent, tr("Not possible to add presenter. No compatible sources in the project"));
        return nullptr;
    }

    // Must precede exec, so that the property editors are part of the dialog when the user sees
    // it.
    QWidget* propertyWidget = addPropertyWidget(this, project, ui.placeholder);

    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;
    const QList<QListWidgetItem*> selected = ui.listWidget->selectedItems();
    // Accepting with nothing selected ends like a cancel: null and no error message.
    if (selected.isEmpty())
        return nullptr;
    QList<KyReference<KySource>> chosen;
    for (QListWidgetItem* item : selected) {
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0 && index < sources.size())
            chosen.append(sources.at(index));
    }
    return finishCreatedPresenter(this, createPresenter(project, chosen), project, parent, propertyWidget);
}

KyPresenter* KyMultiSourcePresenterDescriptor::load(KyProject* project, QDomElement& element)
{
    // Starts with an empty list because the project's sources may not all exist yet while
    // presenters are being read.
    return loadPresenter(createPresenter(project, QList<KyReference<KySource>>()), project, element);
}
