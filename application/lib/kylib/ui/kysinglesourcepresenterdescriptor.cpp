/*
 * Makes presenters of a kind that shows one source, starting from a known source, from a dialog or
 * from a saved project element; all three paths end in the subclass's createPresenter. The dialog
 * path lists the compatible sources, lets the user pick one, and hands the new presenter together
 * with the property widget to finishCreatedPresenter. That widget sits in a dialog on the stack,
 * so the finishing step has to run before the function returns. Whether the kind may exist without
 * a source decides between an error message, a "<no-source>" row and a dialog without the combo
 * box.
 */
#include "kysinglesourcepresenterdescriptor.h"

#include "kydialog.h"
#include "kydialogrunner.h"
#include "kypresenter.h"
#include "kypresenterdescriptor_p.h"
#include "kyproject.h"
#include "kysource.h"

#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>

using namespace KyPresenterDescriptorHelpers;

namespace {

// "SelectSourceDialog": label, combo box with a spacer beside it, property
// placeholder, OK / Cancel.
struct SelectSourceDialog
{
    QLabel* label = nullptr;
    QComboBox* comboBox = nullptr;
    QWidget* placeholder = nullptr;

    // The widgets get the dialog as parent, so the pointers kept here are valid just as long as
    // the dialog lives.
    explicit SelectSourceDialog(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("SelectSourceDialog"));
        dialog->resize(292, 121);
        dialog->setModal(true);
        auto* grid = new QGridLayout(dialog);
        grid->setSizeConstraint(QLayout::SetFixedSize);
        label = new QLabel(QObject::tr("&Select source:"), dialog);
        label->setObjectName(QStringLiteral("selectSourceLabel"));
        grid->addWidget(label, 0, 0);
        comboBox = new QComboBox(dialog);
        comboBox->setObjectName(QStringLiteral("sourceComboBox"));
        grid->addWidget(comboBox, 1, 0);
        grid->addItem(new QSpacerItem(103, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
        placeholder = addPlaceholderAndButtons(dialog, grid, label, comboBox, 2);
    }
};

} // namespace

KySingleSourcePresenterDescriptor::KySingleSourcePresenterDescriptor(const QString& name, const QString& description)
    : KyPresenterDescriptor(name, description)
{
}

KySingleSourcePresenterDescriptor::~KySingleSourcePresenterDescriptor() = default;

KyPresenter* KySingleSourcePresenterDescriptor::create(KyProject* project, KySource* source)
{
    if (!source && !getAllowCreatePresenterWithoutSource())
        return nullptr;
    // An allowed null source is checked here too, so isSourceCompatible has to accept null for
    // such a kind to be created.
    if (!isSourceCompatible(source, nullptr))
        return nullptr;
    return createPresenter(project, source);
}

KyPresenter* KySingleSourcePresenterDescriptor::create(KyProject* project, QWidget* parent)
{
    const bool allowNone = getAllowCreatePresenterWithoutSource();
    const QList<KyReference<KySource>> sources = project ? project->getSourceList() : QList<KyReference<KySource>>();
    if (sources.isEmpty() && !allowNone) {
        reportError(parent, tr("No sources in the project, not possible to add presenter"));
        return nullptr;
    }

    KyDialog dialog(parent);
    SelectSourceDialog ui(&dialog);
    dialog.setWindowTitle(tr("New ") + getDescription());

    // Each row carries an index into sources, not its row number, because incompatible sources are
    // skipped. With "<no-source>" and sources 0 and 2 compatible, rows 0, 1, 2 carry -1, 0, 2.
    if (allowNone)
        ui.comboBox->addItem(tr("<no-source>"), -1);
    for (int i = 0; i < sources.size(); ++i) {
        if (isSourceCompatible(sources.at(i).data(), nullptr))
            ui.comboBox->addItem(QIcon(), sources.at(i)->getObjectText(), i);
    }
    // The "<no-source>" row does not count as a compatible source.
    const bool haveCompatible = ui.comboBox->count() > (allowNone ? 1 : 0);
    if (!haveCompatible && !allowNone) {
        reportError(parent, tr("Not possible to add presenter. No compatible sources in the project"));
        return nullptr;
    }

    QWidget* propertyWidget = addPropertyWidget(this, project, ui.placeholder);

    KyPresenter* presenter = nullptr;
    if (haveCompatible) {
        if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
            return nullptr;
        // The index refers to the local list taken before the dialog ran, so it still fits if the
        // project's sources change meanwhile.
        const int index = ui.comboBox->currentIndex() < 0 ? -1 : ui.comboBox->currentData().toInt();
        KySource* source = index >= 0 && index < sources.size() ? sources.at(index).data() : nullptr;
        if (!source && !allowNone)
            return nullptr;
        presenter = createPresenter(project, source);
    } else {
        ui.label->hide();
        ui.comboBox->hide();
        // With no source to choose, the dialog is worth showing just for its properties; without a
        // property widget the presenter is made unasked.
        if (propertyWidget && KyDialogRunner::exec(&dialog) != QDialog::Accepted)
            return nullptr;
        presenter = createPresenter(project, nullptr);
    }

    return finishCreatedPresenter(this, presenter, project, parent, propertyWidget);
}

KyPresenter* KySingleSourcePresenterDescriptor::load(KyProject* project, QDomElement& element)
{
    return loadPresenter(createPresenter(project, nullptr), project, element);
}
