#ifndef KYPRESENTERDESCRIPTOR_P_H
#define KYPRESENTERDESCRIPTOR_P_H

// Internal helpers shared by KySingleSourcePresenterDescriptor and
// KyMultiSourcePresenterDescriptor: the common rows of their source dialogs,
// error messages and the hand-over of new presenters. Not exported.

#include "kydialogprovider.h"
#include "kypresenter.h"
#include "kypresenterdescriptor.h"
#include "kyproject.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtXml/QDomElement>

namespace KyPresenterDescriptorHelpers {

// A critical "Error" message through KyDialogProvider.
inline void reportError(QWidget* parent, const QString& text)
{
    KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QObject::tr("Error"), text);
}

// Rows 2 and 3 of a source dialog whose label and source selector fill rows 0
// and 1: the property page placeholder ("presenterPropertyWidget") and OK /
// Cancel ("buttonBox"), both spanning columnSpan columns. Makes selector the
// label's buddy, tabs from selector to the buttons, connects accept / reject
// and sets the title "Select source". Returns the placeholder.
inline QWidget* addPlaceholderAndButtons(QDialog* dialog, QGridLayout* grid, QLabel* label, QWidget* selector,
                                         int columnSpan)
{
    auto* placeholder = new QWidget(dialog);
    placeholder->setObjectName(QStringLiteral("presenterPropertyWidget"));
    grid->addWidget(placeholder, 2, 0, 1, columnSpan);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 3, 0, 1, columnSpan);
    label->setBuddy(selector);
    QWidget::setTabOrder(selector, buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->setWindowTitle(QObject::tr("Select source"));
    return placeholder;
}

// The descriptor's property page for the project, placed in the placeholder
// (which then owns it); null when the descriptor has none.
// parsePresenterPropertyWidget reads it before the dialog goes.
inline QWidget* addPropertyWidget(KyPresenterDescriptor* descriptor, KyProject* project, QWidget* placeholder)
{
    QWidget* propertyWidget = descriptor->createPresenterPropertyWidget(project);
    if (propertyWidget) {
        auto* layout = new QVBoxLayout(placeholder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(propertyWidget);
    }
    return propertyWidget;
}

// The last step of a creation dialog: the presenter's log goes to the
// project's log (adding the presenter to the project makes the same
// connection; Qt::UniqueConnection keeps one). Only without a project does it
// go to the parent widget's logMessage(QString) slot, when it has one: the
// window that shows the project's log would show each line twice otherwise.
// With a project the property page is applied to it. Returns presenter (may
// be null).
inline KyPresenter* finishCreatedPresenter(KyPresenterDescriptor* descriptor, KyPresenter* presenter,
                                           KyProject* project, QWidget* parent, QWidget* propertyWidget)
{
    if (presenter && project)
        QObject::connect(presenter, &KyComponent::newLogMessage, project, &KyComponent::newLogMessage,
                         Qt::UniqueConnection);
    else if (presenter && parent && parent->metaObject()->indexOfMethod("logMessage(QString)") >= 0)
        QObject::connect(presenter, SIGNAL(newLogMessage(QString)), parent, SLOT(logMessage(QString)));
    if (presenter && project)
        descriptor->parsePresenterPropertyWidget(presenter, propertyWidget);
    return presenter;
}

// load() of a presenter made without sources: its log goes to the project's
// log, then it reads its element. Null for a null presenter.
inline KyPresenter* loadPresenter(KyPresenter* presenter, KyProject* project, QDomElement& element)
{
    if (!presenter)
        return nullptr;
    if (project)
        QObject::connect(presenter, &KyComponent::newLogMessage, project, &KyComponent::newLogMessage);
    presenter->load(element);
    return presenter;
}

} // namespace KyPresenterDescriptorHelpers

#endif // KYPRESENTERDESCRIPTOR_P_H
