#ifndef KYVXLETHERNETSOURCEDESCRIPTOR_H
#define KYVXLETHERNETSOURCEDESCRIPTOR_H

#include "kysourcedescriptor.h"
#include "xlapi.h"

#include <memory>

// The root object of the kyleth plug-in: the "vector-xl-ethernet-device"
// kind ("Vector XL Ethernet device" in the menu for adding sources). Keeps
// the XL Driver Library open (xlOpenDriver) while the plug-in is loaded.
// create() asks for the channel with the "New Vector Ethernet source"
// dialog; newInstance() makes a source without channel (index -1); load()
// one read from its project-file element. GUI thread.
class KyVXLEthernetSourceDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.VectorXLEthernet" FILE "vxlethernetsource.json")
public:
    KyVXLEthernetSourceDescriptor();
    ~KyVXLEthernetSourceDescriptor() override;

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;

    // The driver configuration as read when the plug-in was loaded (zero
    // when it could not be read). create() takes the channel record from
    // the configuration its dialog listed instead: a channel plugged in
    // since has none here.
    const XLdriverConfig& driverConfig() const { return *m_driverConfig; }

private:
    std::unique_ptr<XLdriverConfig> m_driverConfig;
    bool m_driverOpen = false;
};

#endif // KYVXLETHERNETSOURCEDESCRIPTOR_H
