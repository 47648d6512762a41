#ifndef KYNEWETHERNETSOURCEDIALOG_H
#define KYNEWETHERNETSOURCEDIALOG_H

// The "New Ethernet source" dialog (form NewEthernetSource): one entry per
// adapter of the list it is given, and below it the chosen adapter's
// capture name. GUI thread.

#include "kydialog.h"
#include "kyethernetsource.h"

#include <QtCore/QList>

namespace Ui {
class NewEthernetSource;
}

class KyNewEthernetSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    // devices: the adapters to offer, in list order. Without any, OK stays
    // disabled: there is nothing a source could capture. errorText (why
    // the adapters could not be listed) shows in the info line.
    KyNewEthernetSourceDialog(const QList<KyEthernetSource::NetworkDeviceInfo>& devices, const QString& errorText,
                              QWidget* parent);
    ~KyNewEthernetSourceDialog() override;

    // An adapter's entry in this list and in the source's device choice:
    // its index + 1, its friendly name and its description.
    static QString deviceText(const KyEthernetSource::NetworkDeviceInfo& device);

    // The chosen adapter; false when none is chosen.
    bool selectedDevice(KyEthernetSource::NetworkDeviceInfo& device) const;

private slots:
    void onCurrentDeviceChanged(int index);

private:
    Ui::NewEthernetSource* m_form;
    QList<KyEthernetSource::NetworkDeviceInfo> m_devices;
};

#endif // KYNEWETHERNETSOURCEDIALOG_H
