#include "kylinsourcedescriptor.h"

#include "kydialog.h"
#include "kylinchannel.h"
#include "kylindriverfactory.h"
#include "kylinsource.h"
#include "kysourcepluginframe.h"
#include "ui_newlinsource.h"

#include <QtGui/QIcon>

namespace {

// Rows of the dialog's bit-rate list -> rows of the source's bit-rate list
// (Auto, 2400, 4800, 9600, 14400, 38400, 57600).
constexpr int SourceBitRateIndex[] = {0, 1, 2, 3, 5, 8, 9};

} // namespace

KyLINSourceDescriptor::KyLINSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("lin-device"), QStringLiteral("LIN device"))
{
}

QIcon KyLINSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyDataSource* KyLINSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyDialog dialog(parent);
    Ui::NewLINSource form;
    form.setupUi(&dialog);
    const QList<KyReference<KyLINChannel>> channels = KyLINDriverFactory::instance()->getChannelList();
    if (channels.isEmpty()) {
        KySourcePluginFrame::reportNoDevices(parent, QStringLiteral("No LIN devices found"));
        return nullptr;
    }
    for (const KyReference<KyLINChannel>& c : channels)
        form.linDeviceComboBox->addItem(KySourcePluginFrame::deviceEntry(c->getObjectText(), c->getDeviceDescription()));
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;
    const int index = form.linDeviceComboBox->currentIndex();
    if (index < 0 || index >= channels.size())
        return nullptr;
    auto* source = new KyLINSource(channels.at(index).data(), index, project);
    source->setMode(form.linMasterSlaveCombo->currentIndex());
    const int rate = form.bitrateComboBox->currentIndex();
    if (rate >= 0 && rate < int(sizeof(SourceBitRateIndex) / sizeof(SourceBitRateIndex[0])))
        source->setBitRateIndex(SourceBitRateIndex[rate]);
    return source;
}

KyDataSource* KyLINSourceDescriptor::newInstance(KyProject* project)
{
    return new KyLINSource(nullptr, 0, project);
}

KyDataSource* KyLINSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyLINSource(nullptr, 0, project);
    source->load(project, element);
    return source;
}
