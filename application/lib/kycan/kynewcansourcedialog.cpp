/*
 * Builds the dialog for a new classic CAN source: one channel, one bit rate, one sample point and
 * one SJW. The constructor creates the widgets, has the driver factory enumerate its devices and
 * fills the device list, which later channelListUpdated signals rebuild. m_channels and the
 * entries of m_deviceBox share their positions, and getSelectedChannel() relies on that.
 */
#include "kynewcansourcedialog.h"

#include "kycanchannel.h"
#include "kycandriverfactory.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>

KyNewCANSourceDialog::KyNewCANSourceDialog(QWidget* parent)
    : KyDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("NewCANSource"));
    resize(280, 161);
    setWindowTitle(QStringLiteral("New CAN source"));

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto* label = new QLabel(QStringLiteral("&CAN device:"), this);
    label->setObjectName(QStringLiteral("label"));
    auto* label2 = new QLabel(QStringLiteral("Bitrate:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    m_deviceBox = new QComboBox(this);
    m_deviceBox->setObjectName(QStringLiteral("canDeviceComboBox"));
    m_bitRateBox = new QComboBox(this);
    m_bitRateBox->setObjectName(QStringLiteral("bitrateComboBox"));
    // getBitRateIndex() returns the position in this list, not the rate: "500 kbps" gives 1 and
    // "47.619 kbps" gives 8. Adding, removing or moving an entry needs the same change in the
    // source's bit-rate table.
    m_bitRateBox->addItems({QStringLiteral("1 Mbps"), QStringLiteral("500 kbps"), QStringLiteral("250 kbps"),
                            QStringLiteral("125 kbps"), QStringLiteral("100 kbps"), QStringLiteral("83 kbps"),
                            QStringLiteral("62 kbps"), QStringLiteral("50 kbps"), QStringLiteral("47.619 kbps"),
                            QStringLiteral("33.3 kbps"), QStringLiteral("10 kbps")});
    m_bitRateBox->setCurrentIndex(0);
    auto* label3 = new QLabel(QStringLiteral("Sample point:"), this);
    label3->setObjectName(QStringLiteral("label_3"));
    auto* label4 = new QLabel(QStringLiteral("SJW:"), this);
    label4->setObjectName(QStringLiteral("label_4"));
    m_samplePointBox = new QSpinBox(this);
    m_samplePointBox->setObjectName(QStringLiteral("samplePointSpinBox"));
    // The range comes first, since setValue() clamps to the range in force. Unlike in the CAN FD
    // dialog, 0 can be entered here.
    m_samplePointBox->setRange(0, 100);
    m_samplePointBox->setValue(70);
    m_sjwBox = new QSpinBox(this);
    m_sjwBox->setObjectName(QStringLiteral("sjwSpinBox"));
    m_sjwBox->setRange(1, 99);
    m_sjwBox->setValue(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    label->setBuddy(m_deviceBox);
    label2->setBuddy(m_bitRateBox);
    label3->setBuddy(m_samplePointBox);
    label4->setBuddy(m_sjwBox);

    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(label2, 0, 3);
    grid->addWidget(m_deviceBox, 1, 0, 1, 2);
    // The expanding spacers in the middle columns take up the extra width, which keeps the bit
    // rate and SJW fields at the right edge. The layout takes ownership of them.
    grid->addItem(new QSpacerItem(77, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    grid->addWidget(m_bitRateBox, 1, 3);
    grid->addWidget(label3, 2, 0, 1, 2);
    grid->addWidget(label4, 2, 3);
    grid->addWidget(m_samplePointBox, 3, 0);
    grid->addItem(new QSpacerItem(83, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 1, 1, 2);
    grid->addWidget(m_sjwBox, 3, 3);
    grid->addWidget(buttons, 4, 0, 1, 4);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setModal(true);

    KyCANDriverFactory* factory = KyCANDriverFactory::instance();
    // Enumeration has to come before the first fill, which would otherwise read the factory's list
    // from before it. Later changes arrive through the connection made last.
    factory->enumerateDevices();
    updateCANDeviceList();
    connect(factory, &KyCANDriverFactory::channelListUpdated, this, &KyNewCANSourceDialog::updateCANDeviceList);
}

KyNewCANSourceDialog::~KyNewCANSourceDialog() = default;

// Replaces the channel snapshot and the entries in one go, in the factory's order. The rebuilt box
// selects its first entry, or has index -1 if there are no channels.
void KyNewCANSourceDialog::updateCANDeviceList()
{
    m_channels = KyCANDriverFactory::instance()->getChannelList();
    m_deviceBox->clear();
    for (const KyReference<KyCANChannel>& channel : qAsConst(m_channels))
        m_deviceBox->addItem(channel->getObjectText());
}

int KyNewCANSourceDialog::getChannelCount() const
{
    return m_channels.size();
}

int KyNewCANSourceDialog::getSelectedDeviceIndex() const
{
    return m_deviceBox->currentIndex();
}

KyReference<KyCANChannel> KyNewCANSourceDialog::getSelectedChannel() const
{
    // The index is -1 for an empty list, and the range check turns that into a null reference
    // instead of an access outside m_channels.
    const int index = m_deviceBox->currentIndex();
    return index >= 0 && index < m_channels.size() ? m_channels.at(index) : KyReference<KyCANChannel>();
}

// Between 0 and 10, as the box holds eleven fixed entries and starts at the first.
int KyNewCANSourceDialog::getBitRateIndex() const
{
    return m_bitRateBox->currentIndex();
}

int KyNewCANSourceDialog::getSamplePoint() const
{
    return m_samplePointBox->value();
}

int KyNewCANSourceDialog::getSJW() const
{
    return m_sjwBox->value();
}
