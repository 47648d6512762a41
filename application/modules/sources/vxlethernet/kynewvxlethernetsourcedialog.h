#ifndef KYNEWVXLETHERNETSOURCEDIALOG_H
#define KYNEWVXLETHERNETSOURCEDIALOG_H

// The "New Vector Ethernet source" dialog (form NewVXLEthernetSource): one
// entry per Ethernet channel of the driver configuration, read when the
// dialog opens, and below it the chosen channel's long text. GUI thread.

#include "kydialog.h"
#include "kyvectorxlethernetsource.h"

#include <QtCore/QList>

#include <memory>

namespace Ui {
class NewVXLEthernetSource;
}

class KyNewVXLEthernetSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    // Lists the channels (enumerateXLEthernetChannels). Without any, OK
    // stays disabled: there is no channel a source could capture.
    explicit KyNewVXLEthernetSourceDialog(QWidget* parent);
    ~KyNewVXLEthernetSourceDialog() override;

    // The chosen entry and its record from the configuration this dialog
    // listed; false when none is chosen.
    bool selectedChannel(KyVectorXLEthernetSource::ChannelEntry& entry, XLchannelConfig& record) const;

private slots:
    void onCurrentChannelChanged(int index);

private:
    Ui::NewVXLEthernetSource* m_form;
    QList<KyVectorXLEthernetSource::ChannelEntry> m_entries;
    std::unique_ptr<XLdriverConfig> m_config;
};

#endif // KYNEWVXLETHERNETSOURCEDIALOG_H
