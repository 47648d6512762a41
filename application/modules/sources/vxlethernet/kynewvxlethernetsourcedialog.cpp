// The "New Vector Ethernet source" dialog. GUI thread.
#include "kynewvxlethernetsourcedialog.h"

#include "ui_newvxlethernetsource.h"

#include <QtGui/QIcon>
#include <QtWidgets/QPushButton>

#include <cstring>

KyNewVXLEthernetSourceDialog::KyNewVXLEthernetSourceDialog(QWidget* parent)
    : KyDialog(parent), m_form(new Ui::NewVXLEthernetSource), m_config(new XLdriverConfig)
{
    m_form->setupUi(this);
    std::memset(m_config.get(), 0, sizeof(XLdriverConfig));
    m_entries = KyVectorXLEthernetSource::enumerateXLEthernetChannels(m_config.get());
    for (const KyVectorXLEthernetSource::ChannelEntry& entry : qAsConst(m_entries))
        m_form->ethernetDeviceComboBox->addItem(
            QIcon(), QString::number(entry.index + 1) + QLatin1Char(' ') + entry.name + QLatin1Char(' ') + entry.third,
            entry.name);
    if (!m_entries.isEmpty()) {
        m_form->networdDeviceInfoText->setText(QStringLiteral("Device: ") + m_entries.first().longText);
    } else {
        // Without the library, say so where the list is empty.
        QString reason;
        if (!KyVectorXLEthernetSource::library(&reason))
            m_form->networdDeviceInfoText->setText(reason);
    }
    connect(m_form->ethernetDeviceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyNewVXLEthernetSourceDialog::onCurrentChannelChanged);
    m_form->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!m_entries.isEmpty());
}

KyNewVXLEthernetSourceDialog::~KyNewVXLEthernetSourceDialog()
{
    delete m_form;
}

bool KyNewVXLEthernetSourceDialog::selectedChannel(KyVectorXLEthernetSource::ChannelEntry& entry,
                                                   XLchannelConfig& record) const
{
    const int index = m_form->ethernetDeviceComboBox->currentIndex();
    if (index < 0 || index >= m_entries.size())
        return false;
    entry = m_entries.at(index);
    std::memcpy(&record, &m_config->channel[entry.index], sizeof(XLchannelConfig));
    return true;
}

void KyNewVXLEthernetSourceDialog::onCurrentChannelChanged(int index)
{
    if (index >= 0 && index < m_entries.size())
        m_form->networdDeviceInfoText->setText(QStringLiteral("Device: ") + m_entries.at(index).longText);
}
