// The DAQ board source plug-in's descriptor. GUI thread.
#include "kymccdaqdescriptor.h"

#include "kymccdaqhal.h"
#include "kymccdaqsource.h"
#include "kynewmccdaqsourcedialog.h"
#include "kysourcepluginframe.h"

#include <QtGui/QIcon>

KyMccdaqDescriptor::KyMccdaqDescriptor()
    : KySourceDescriptor(QStringLiteral("mccdaq-device"), QStringLiteral("MccDAQ device"))
{
    KyMccdaqSource::initParameterInfoList();
}

void KyMccdaqDescriptor::registerGlobalResources()
{
    KyMccDAQHAL::globalInit();
}

QIcon KyMccdaqDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/currents.png"));
}

KyDataSource* KyMccdaqDescriptor::create(KyProject* project, QWidget* parent)
{
    KyNewMccdaqSourceDialog dialog(parent);
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;

    // The source resolves the index against its own inventory and refuses
    // what it cannot take, with its own messages.
    auto* source = new KyMccdaqSource(project);
    source->setDeviceIndex(dialog.getDeviceIndex());
    source->setAdcChannelCount(uint(dialog.getAdcChannelCount()));
    source->setDigChannelCount(uint(dialog.getDigChannelCount()));
    source->setGainIndex(dialog.getGainIndex());
    source->setSamplFreq(dialog.getSamplFreq());
    return source;
}

KyDataSource* KyMccdaqDescriptor::newInstance(KyProject* project)
{
    return new KyMccdaqSource(project);
}

KyDataSource* KyMccdaqDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyMccdaqSource(project);
    source->load(project, element);
    return source;
}
