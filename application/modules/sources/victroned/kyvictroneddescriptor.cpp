// The Victron Energy device source plug-in's descriptor. GUI thread.
#include "kyvictroneddescriptor.h"

#include "kynewvictronedsourcedialog.h"
#include "kysourcepluginframe.h"
#include "kyvictronedsource.h"
#include "serial/kyserialportsettings.h"

#include <QtGui/QIcon>

KyVictronEdDescriptor::KyVictronEdDescriptor()
    : KySourceDescriptor(QStringLiteral("victron-energy-device"), QStringLiteral("Victron Energy device"))
{
    KyVictronEdSource::initParameterInfoList();
}

QIcon KyVictronEdDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/currents.png"));
}

KyDataSource* KyVictronEdDescriptor::create(KyProject* project, QWidget* parent)
{
    KyNewVictronEdSourceDialog dialog(parent);
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;

    // The source resolves the port index against its own port list and
    // refuses what it cannot take, with its own messages.
    auto* source = new KyVictronEdSource(project);
    source->setBaudRateIndex(dialog.getBaudRateIndex());
    source->setDataBitsIndex(dialog.getDataBitsIndex());
    // The dialog lists Mark before Space, the source Space before Mark:
    // the choice goes over by its name.
    source->setParityIndex(KySerialPortSettings::parityList().indexOf(dialog.getParityText()));
    source->setStopBitsIndex(dialog.getStopBitsIndex());
    source->setDevice(dialog.getDeviceIndex());
    return source;
}

KyDataSource* KyVictronEdDescriptor::newInstance(KyProject* project)
{
    return new KyVictronEdSource(project);
}

KyDataSource* KyVictronEdDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyVictronEdSource(project);
    source->load(project, element);
    return source;
}
