/*
 * Makes CAN FD sources in three ways: from the user's choices in a dialog, bare, or from a
 * project-file element. The caller receives the new source, or null where the dialog path ends
 * early; nothing here adds it to the project. The choices are read only after the dialog was
 * accepted, so cancelling creates no source.
 */
#include "kycanfdsourcedescriptor.h"

#include "kycanchannel.h"
#include "kycanfdsource.h"
#include "kydialogprovider.h"
#include "kydialogrunner.h"
#include "kynewcanfdsourcedialog.h"

#include <QtGui/QIcon>

KyCANFDSourceDescriptor::KyCANFDSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("can-fd-device"), QStringLiteral("CAN FD device"))
{
}

QIcon KyCANFDSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyDataSource* KyCANFDSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyNewCANFDSourceDialog dialog(parent);
    // Asked before the dialog is shown, so without a device the user gets a message instead of an
    // empty list.
    if (dialog.getChannelCount() == 0) {
        KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                                                 QStringLiteral("No CAN FD devices found"));
        return nullptr;
    }
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;
    // The list may have emptied while the dialog was open.
    const KyReference<KyCANChannel> channel = dialog.getSelectedChannel();
    if (!channel)
        return nullptr;
    auto* source = new KyCANFDSource(channel.data(), dialog.getSelectedDeviceIndex(), project);
    // Both bit rates are handed over as indexes, the other settings as values, so dialog and
    // source have to number the bit rates alike.
    source->setArbitrationBitRateIndex(dialog.getArbitrationBitRateIndex());
    source->setArbitrationSamplePoint(dialog.getArbitrationSamplePoint());
    source->setArbitrationSJW(dialog.getArbitrationSJW());
    source->setDataBitRateIndex(dialog.getDataBitRateIndex());
    source->setDataSamplePoint(dialog.getDataSamplePoint());
    source->setDataSJW(dialog.getDataSJW());
    return source;
}

KyDataSource* KyCANFDSourceDescriptor::newInstance(KyProject* project)
{
    return new KyCANFDSource(nullptr, -1, project);
}

KyDataSource* KyCANFDSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyCANFDSource(nullptr, 0, project);
    source->load(project, element);
    return source;
}
