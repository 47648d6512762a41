/*
 * Routes modal dialogs through one shared handler, held in a function-local static that exists
 * from first use.
 */
#include "kydialogrunner.h"

#include <QtWidgets/QDialog>

namespace {
KyDialogRunner::Handler& currentHandler()
{
    static KyDialogRunner::Handler handler;
    return handler;
}
} // namespace

int KyDialogRunner::exec(QDialog* dialog)
{
    // A null dialog counts as rejected before any handler could see it.
    if (!dialog)
        return QDialog::Rejected;
    const Handler& handler = currentHandler();
    if (handler)
        return handler(dialog);
    return dialog->exec();
}

KyDialogRunner::Handler KyDialogRunner::setHandler(Handler handler)
{
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}
