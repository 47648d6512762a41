#ifndef KYTESTDIALOGRUNNER_H
#define KYTESTDIALOGRUNNER_H

// Answers the dialogs run through KyDialogRunner without showing them.
//
//     KyTestDialogRunner runner;                       // installed until it goes
//     runner.answers << [](QDialog* d) {
//         d->findChild<QComboBox*>("sourceComboBox")->setCurrentIndex(1);
//         return int(QDialog::Accepted);
//     };
//     ... code under test ...
//     QCOMPARE(runner.titles, QStringList{"New Test presenter"});
//
// Each dialog takes the next answer; with none left it is rejected. The
// window title and object name of every dialog are recorded.

#include "kydialogrunner.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class KyTestDialogRunner
{
public:
    QList<std::function<int(QDialog*)>> answers;
    QStringList titles;
    QStringList objectNames;

    KyTestDialogRunner()
    {
        m_previous = KyDialogRunner::setHandler([this](QDialog* dialog) {
            titles << dialog->windowTitle();
            objectNames << dialog->objectName();
            if (answers.isEmpty())
                return int(QDialog::Rejected);
            return answers.takeFirst()(dialog);
        });
    }
    ~KyTestDialogRunner() { KyDialogRunner::setHandler(m_previous); }

    KyTestDialogRunner(const KyTestDialogRunner&) = delete;
    KyTestDialogRunner& operator=(const KyTestDialogRunner&) = delete;

private:
    KyDialogRunner::Handler m_previous;
};

#endif // KYTESTDIALOGRUNNER_H
