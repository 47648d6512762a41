// The kyleth plug-in's descriptor. GUI thread.
#include "kyvxlethernetsourcedescriptor.h"

#include "kydrivernotices.h"
#include "kynewvxlethernetsourcedialog.h"
#include "kysourcepluginframe.h"
#include "kyvectorxlethernetsource.h"
#include "xllibrary.h"

#include <QtGui/QIcon>

#include <cstring>

KyVXLEthernetSourceDescriptor::KyVXLEthernetSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("vector-xl-ethernet-device"), QStringLiteral("Vector XL Ethernet device")),
      m_driverConfig(new XLdriverConfig)
{
    std::memset(m_driverConfig.get(), 0, sizeof(XLdriverConfig));
    QString reason;
    const XlLibrary* xl = KyVectorXLEthernetSource::library(&reason);
    if (!xl) {
        KyDriverNotices::post(reason); // once per run, shared with the XL CAN driver
        return;
    }
    XLstatus status = xl->xlOpenDriver();
    if (status != XL_SUCCESS) {
        qCWarning(lcVectorXlEthernet).noquote() << KyVectorXLEthernetSource::formatXLError(status);
        return;
    }
    m_driverOpen = true;
    status = xl->xlGetDriverConfig(m_driverConfig.get());
    if (status != XL_SUCCESS) {
        std::memset(m_driverConfig.get(), 0, sizeof(XLdriverConfig));
        qCWarning(lcVectorXlEthernet).noquote() << KyVectorXLEthernetSource::formatXLError(status);
    }
}

KyVXLEthernetSourceDescriptor::~KyVXLEthernetSourceDescriptor()
{
    const XlLibrary* xl = KyVectorXLEthernetSource::library();
    if (!xl || !m_driverOpen)
        return;
    const XLstatus status = xl->xlCloseDriver();
    if (status != XL_SUCCESS)
        qCWarning(lcVectorXlEthernet).noquote() << KyVectorXLEthernetSource::formatXLError(status);
}

QIcon KyVXLEthernetSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/ethernet.png"));
}

KyDataSource* KyVXLEthernetSourceDescriptor::create(KyProject*, QWidget* parent)
{
    KyNewVXLEthernetSourceDialog dialog(parent);
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;
    KyVectorXLEthernetSource::ChannelEntry entry;
    XLchannelConfig record;
    if (!dialog.selectedChannel(entry, record))
        return nullptr;
    return new KyVectorXLEthernetSource(&record, entry.index);
}

KyDataSource* KyVXLEthernetSourceDescriptor::newInstance(KyProject*)
{
    return new KyVectorXLEthernetSource(nullptr, -1);
}

KyDataSource* KyVXLEthernetSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyVectorXLEthernetSource(nullptr, -1);
    source->load(project, element);
    return source;
}
