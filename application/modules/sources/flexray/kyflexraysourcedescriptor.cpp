#include "kyflexraysourcedescriptor.h"

#include "kydialog.h"
#include "kyflexraychannel.h"
#include "kyflexraydriverfactory.h"
#include "kyflexraysource.h"
#include "kysourcepluginframe.h"
#include "ui_newflexraysource.h"

#include <QtGui/QIcon>

KyFlexRaySourceDescriptor::KyFlexRaySourceDescriptor()
    : KySourceDescriptor(QStringLiteral("flexray-device"), QStringLiteral("FlexRay device"))
{
}

QIcon KyFlexRaySourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/flexray.png"));
}

KyDataSource* KyFlexRaySourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyDialog dialog(parent);
    Ui::NewFlexRaySource form;
    form.setupUi(&dialog);
    dialog.setModal(true);
    const QList<KyReference<KyFlexRayChannel>> channels = KyFlexRayDriverFactory::instance()->getChannelList();
    if (channels.isEmpty()) {
        KySourcePluginFrame::reportNoDevices(parent, QStringLiteral("No FlexRay devices found"));
        return nullptr;
    }
    // Rows are the source's baud-rate list indexes: 2500, 5000, 10000 kbit/s.
    form.bitrateCombo->addItems({QStringLiteral("2.5 Mbit"), QStringLiteral("5 Mbit"), QStringLiteral("10 Mbit")});
    form.bitrateCombo->setCurrentIndex(0);
    for (const KyReference<KyFlexRayChannel>& c : channels)
        form.flexrayDeviceCombo->addItem(c->getObjectText());
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;
    const int index = form.flexrayDeviceCombo->currentIndex();
    if (index < 0 || index >= channels.size())
        return nullptr;
    auto* source = new KyFlexRaySource(channels.at(index).data(), index, project);
    source->setBaudRateIndex(form.bitrateCombo->currentIndex());
    return source;
}

KyDataSource* KyFlexRaySourceDescriptor::newInstance(KyProject* project)
{
    return new KyFlexRaySource(nullptr, 0, project);
}

KyDataSource* KyFlexRaySourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyFlexRaySource(nullptr, 0, project);
    source->load(project, element);
    return source;
}
