#ifndef KYDIALOGRUNNER_H
#define KYDIALOGRUNNER_H

#include "kylib_global.h"

#include <functional>

class QDialog;

// Runs the modal dialogs that library logic builds itself (e.g. the source
// choice of the new-presenter flow).
//
//     const int result = KyDialogRunner::exec(&dialog);   // QDialog::Accepted or Rejected
//
// By default that is QDialog::exec(). Tests (and programs without a GUI)
// install a handler that answers the dialog without showing it: it finds the
// dialog's controls by object name, sets them and returns the result code.
// GUI thread only.
class KYLIB_EXPORT KyDialogRunner
{
public:
    using Handler = std::function<int(QDialog* dialog)>;

    // The handler's answer when one is installed, else dialog->exec().
    static int exec(QDialog* dialog);
    // Installs handler (an empty one: back to exec()); returns the previous.
    static Handler setHandler(Handler handler);
};

#endif // KYDIALOGRUNNER_H
