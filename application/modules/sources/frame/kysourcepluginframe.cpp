#include "kysourcepluginframe.h"

#include "kydialogprovider.h"
#include "kydialogrunner.h"

#include <QtWidgets/QDialog>

namespace KySourcePluginFrame {

bool runModal(QDialog* dialog)
{
    dialog->setModal(true);
    return KyDialogRunner::exec(dialog) == QDialog::Accepted;
}

void reportNoDevices(QWidget* parent, const QString& text)
{
    KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"), text);
}

QString deviceEntry(const QString& objectText, const QString& description)
{
    return description.isEmpty() ? objectText : objectText + QLatin1Char(' ') + description;
}

} // namespace KySourcePluginFrame
