#include "kysyncservice.h"

#include "kydialogrunner.h"
#include "kysessionservices.h"
#include "kysyncdialog.h"
#include "kysystemutil.h"

void kyRegisterSyncDialog()
{
    KySessionServices services = KySessionServices::current();
    services.runSyncDialog = [](QWidget* parent, KyProject* project) {
        // The import service as registered now; without one the dialog
        // reports that sessions cannot be imported.
        KySyncDialog dialog(KySystemUtil::getApplicationTopLevelWindow(parent ? parent->window() : nullptr),
                            KySessionServices::current().importSession);
        dialog.setProject(project);
        KyDialogRunner::exec(&dialog);
    };
    KySessionServices::setCurrent(services);
}
