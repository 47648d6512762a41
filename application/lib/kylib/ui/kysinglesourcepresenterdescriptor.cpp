#include "kysinglesourcepresenterdescriptor.h"

#include "kydialog.h"
#include "kydialogprovider.h"
#include "kydialogrunner.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kysource.h"

#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>
#include <QtXml/QDomElement>

namespace {

// "SelectSourceDialog": label, combo box with a spacer beside it, property
// placeholder, OK / Cancel.
struct SelectSourceDialog
{
    QLabel* label = nullptr;
    QComboBox* comboBox = nullptr;
    QWidget* placeholder = nullptr;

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
        placeholder = new QWidget(dialog);
        placeholder->setObjectName(QStringLiteral("presenterPropertyWidget"));
        grid->addWidget(placeholder, 2, 0, 1, 2);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
        buttons->setObjectName(QStringLiteral("buttonBox"));
        grid->addWidget(buttons, 3, 0, 1, 2);
        label->setBuddy(comboBox);
        QWidget::setTabOrder(comboBox, buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        dialog->setWindowTitle(QObject::tr("Select source"));
    }
};

void reportError(QWidget* parent, const QString& text)
{
    KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QObject::tr("Error"), text);
}

// The presenter's log goes to the parent widget's logMessage(QString) slot,
// when it has one.
void connectLogToParent(KyPresenter* presenter, QWidget* parent)
{
    if (presenter && parent && parent->metaObject()->indexOfMethod("logMessage(QString)") >= 0)
        QObject::connect(presenter, SIGNAL(newLogMessage(QString)), parent, SLOT(logMessage(QString)));
}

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

    if (allowNone)
        ui.comboBox->addItem(tr("<no-source>"), -1);
    for (int i = 0; i < sources.size(); ++i) {
        if (isSourceCompatible(sources.at(i).data(), nullptr))
            ui.comboBox->addItem(QIcon(), sources.at(i)->getObjectText(), i);
    }
    const bool haveCompatible = ui.comboBox->count() > (allowNone ? 1 : 0);
    if (!haveCompatible && !allowNone) {
        reportError(parent, tr("Not possible to add presenter. No compatible sources in the project"));
        return nullptr;
    }

    // Owned by the dialog once placed; read by parsePresenterPropertyWidget
    // before the dialog goes.
    QWidget* propertyWidget = createPresenterPropertyWidget(project);
    if (propertyWidget) {
        auto* layout = new QVBoxLayout(ui.placeholder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(propertyWidget);
    }

    KyPresenter* presenter = nullptr;
    if (haveCompatible) {
        if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
            return nullptr;
        const int index = ui.comboBox->currentIndex() < 0 ? -1 : ui.comboBox->currentData().toInt();
        KySource* source = index >= 0 && index < sources.size() ? sources.at(index).data() : nullptr;
        if (!source && !allowNone)
            return nullptr;
        presenter = createPresenter(project, source);
    } else {
        ui.label->hide();
        ui.comboBox->hide();
        if (propertyWidget && KyDialogRunner::exec(&dialog) != QDialog::Accepted)
            return nullptr;
        presenter = createPresenter(project, nullptr);
    }

    connectLogToParent(presenter, parent);
    if (presenter && project)
        parsePresenterPropertyWidget(presenter, propertyWidget);
    return presenter;
}

KyPresenter* KySingleSourcePresenterDescriptor::load(KyProject* project, QDomElement& element)
{
    KyPresenter* presenter = createPresenter(project, nullptr);
    if (!presenter)
        return nullptr;
    if (project)
        QObject::connect(presenter, &KyComponent::newLogMessage, project, &KyComponent::newLogMessage);
    presenter->load(element);
    return presenter;
}
