#include "kycansourcedescriptor.h"

#include "kycanchannel.h"
#include "kycansource.h"
#include "kydialogprovider.h"
#include "kydialogrunner.h"
#include "kynewcansourcedialog.h"

#include <QtGui/QIcon>

KyCANSourceDescriptor::KyCANSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("can-device"), QStringLiteral("CAN device"))
{
}

QIcon KyCANSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyDataSource* KyCANSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyNewCANSourceDialog dialog(parent);
    if (dialog.getChannelCount() == 0) {
        KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                                                 QStringLiteral("No CAN devices found"));
        return nullptr;
    }
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;
    auto* source = new KyCANSource(dialog.getSelectedChannel().data(), dialog.getSelectedDeviceIndex(), project);
    source->setBitRateIndex(dialog.getBitRateIndex());
    source->setSamplePoint(dialog.getSamplePoint());
    source->setSJW(dialog.getSJW());
    return source;
}

KyDataSource* KyCANSourceDescriptor::newInstance(KyProject* project)
{
    return new KyCANSource(nullptr, -1, project);
}

KyDataSource* KyCANSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyCANSource(nullptr, 0, project);
    source->load(project, element);
    return source;
}
