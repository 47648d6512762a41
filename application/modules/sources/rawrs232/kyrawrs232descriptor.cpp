// The generic serial device source plug-in's descriptor. GUI thread.
#include "kyrawrs232descriptor.h"

#include "kynewrawrs232sourcedialog.h"
#include "kyrawrs232source.h"
#include "kysourcepluginframe.h"

#include <QtGui/QIcon>

KyRawRS232Descriptor::KyRawRS232Descriptor()
    : KySourceDescriptor(QStringLiteral("raw-rs232-device"), QStringLiteral("Generic RS232 device"))
{
}

QIcon KyRawRS232Descriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/rs232.png"));
}

KyDataSource* KyRawRS232Descriptor::create(KyProject* project, QWidget* parent)
{
    KyNewRawRS232SourceDialog dialog(parent);
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;

    // The custom rate goes in while its box is still clear, so that an empty
    // field is not refused at creation; the source resolves the port index
    // against its own list of ports.
    auto* source = new KyRawRS232Source(project);
    source->setBaudRateIndex(dialog.getBaudRateIndex());
    source->setCustomBaudRate(dialog.getCustomBaudRate());
    source->setCustomBaudRateChecked(dialog.isCustomBaudRateChecked());
    source->setDataBitsIndex(dialog.getDataBitsIndex());
    source->setParityIndex(dialog.getParityIndex());
    source->setStopBitsIndex(dialog.getStopBitsIndex());
    source->setDevice(dialog.getDeviceIndex());
    return source;
}

KyDataSource* KyRawRS232Descriptor::newInstance(KyProject* project)
{
    return new KyRawRS232Source(project);
}

KyDataSource* KyRawRS232Descriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyRawRS232Source(project);
    source->load(project, element);
    return source;
}
